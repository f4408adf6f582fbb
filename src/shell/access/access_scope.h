// Scope entries compiled for checking: the fs plugin's base-folder variables ("$HOME",
// "$APPDATA", ...) resolved to this user's folders, and the http plugin's URL patterns. Built once
// per gate; immutable and safe to share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/paths.h"
#include "shell/access/access_glob.h"
#include "shell/access/access_table.h"
#include "shell/access/access_url_pattern.h"

namespace karvelo::shell {

// The folders behind the fs scope's variables. An empty folder disables every entry that names
// it (it then matches nothing).
struct FsScopeFolders {
  std::filesystem::path home;        // $HOME
  std::filesystem::path download;    // $DOWNLOAD
  std::filesystem::path document;    // $DOCUMENT
  std::filesystem::path desktop;     // $DESKTOP
  std::filesystem::path temp;        // $TEMP
  std::filesystem::path cache;       // $CACHE
  std::filesystem::path app_cache;   // $APPCACHE
  std::filesystem::path app_config;  // $APPCONFIG
  std::filesystem::path app_data;    // $APPDATA
  std::filesystem::path resource;    // $RESOURCE

  // The program's folders from `paths` (application data, resource folder, configuration base
  // + the identifier), the user's from the environment: HOME, TMPDIR (else /tmp),
  // XDG_CACHE_HOME (else ~/.cache; + the identifier for $APPCACHE), and the download, document
  // and desktop folders named in the configuration base's "user-dirs.dirs" (left empty when it
  // names none).
  static FsScopeFolders from_app_paths(const app::AppPaths& paths);

  // The folder of a variable ("$HOME"), or null for a name that is none of the above.
  const std::filesystem::path* folder(std::string_view variable) const;
};

// `path` made absolute-and-final for scope matching: "." and ".." applied and every symbolic
// link of its existing part resolved (the part that does not exist yet is normalised as text),
// without a trailing "/". Nothing for a relative path, one holding a NUL byte, or one that
// cannot be resolved.
std::optional<std::filesystem::path> resolve_scope_path(std::string_view path);

// Whether `path` is `folder` or lies somewhere below it, compared component by component as
// text (both absolute and normal).
bool path_lies_in(const std::filesystem::path& path, const std::filesystem::path& folder);

// The allow and deny lists of one or more scope entries, compiled.
class CompiledScope {
 public:
  // Adds `entries`: "path" values become path patterns with their leading variable replaced by
  // its folder (symbolic links resolved); "url" values become URL patterns. Throws
  // std::logic_error for a value that does not compile, an unknown variable or key.
  void add(const ScopeEntries& entries, const FsScopeFolders& folders);

  // Whether some allow pattern and whether some deny pattern matches. A request passes the
  // scopes that apply to it when one of them allows it and none denies it.
  struct Match {
    bool allowed = false;
    bool denied = false;
  };
  // `canonical`: an absolute path with its symbolic links resolved.
  Match match_path(const std::filesystem::path& canonical) const;
  Match match_url(std::string_view url) const;

 private:
  std::vector<GlobPattern> allow_paths_, deny_paths_;
  std::vector<UrlPattern> allow_urls_, deny_urls_;
};

}  // namespace karvelo::shell
