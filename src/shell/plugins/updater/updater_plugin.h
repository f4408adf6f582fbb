// The updater plugin: "check" reads the update manifest at the configured HTTPS endpoint and
// answers the update when its version is newer than this one; "download" fetches its package
// with progress events on the page's channel and checks its minisign signature against the
// configured public key; "install" swaps the checked package in as the install folder;
// "download_and_install" does both. Commands arrive on the main thread; the network and the
// install run on a worker thread of their own, one update at a time.
//
// Manifest: {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url",
// "signature"}}}, "signature" the Base64 text of the package's minisign signature file.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/context/app_context.h"
#include "shell/ipc/router.h"
#include "shell/ipc/shell_app.h"
#include "shell/plugins/updater/update_fetch.h"

namespace karvelo::shell {

struct UpdaterConfig {
  std::string endpoint;  // the manifest's address; must be https
  std::string pubkey;    // the Base64 text of the public-key file
  SemanticVersion current;
  std::string target;  // the manifest's platform key: "linux-x86_64"
  std::filesystem::path install_dir;
  // What a package must hold at its top: the program's executable and its helpers (one that
  // lacks a helper would leave the program unable to run it).
  std::vector<std::string> executables;
};

// The event each progress report reaches the page's channel with; its payload is
// {"event":"Started","data":{"contentLength":N or null}}, {"event":"Progress","data":
// {"chunkLength":N}} or {"event":"Finished"}.
inline constexpr std::string_view kUpdaterProgressEvent = "karvelo://updater-progress";

// "linux-" + this machine's architecture ("linux-x86_64").
std::string updater_target();

// Adds "plugin:updater|check" ({}; resolves {"rid", "currentVersion", "version", "date", "body"}
// or null), "plugin:updater|download" ({"onEvent": the handler number of the page's progress
// channel, which its event frames carry, "rid"}), "plugin:updater|install" ({"rid"}) and
// "plugin:updater|download_and_install" ({"onEvent", "rid"}), each of the last three resolving
// null. Every failure rejects with a text that says what was refused; the install folder is then
// untouched. `app` runs the work; `fetch` does the HTTPS GETs.
void add_updater_plugin(Router& router, ShellApp& app, UpdaterConfig config, UpdateFetch fetch);

}  // namespace karvelo::shell
