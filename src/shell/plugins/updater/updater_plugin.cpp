// The updater plugin; see updater_plugin.h.
#include "shell/plugins/updater/updater_plugin.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "app/files.h"
#include "commands/arguments.h"
#include "json/parse.h"
#include "json/writer.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/update_files.h"
#include "shell/plugins/updater/update_install.h"
#include "text/ascii_case.h"
#include "text/base64.h"

namespace karvelo::shell {
namespace {

// Checks for, downloads and installs updates of the program. Each command is handed to a worker
// thread and works under one lock, so steps queue rather than overlap. A check fetches the
// manifest and files the offered update under a fresh id; a download looks that id up, streams the
// package to a temporary file while feeding the same bytes to the signature check, and attaches
// the file to the update only when the check passes. An install takes that file off the update and
// swaps it in, so the order is check, download, install with one id.
struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Kept as raw JSON so that only the entry for this machine is converted: a malformed entry for
  // another platform does not fail the check.
  json::JsonValue platforms;
};

constexpr auto json_record(json::For<PlatformEntry>) {
  return json::record("UpdatePlatform", json::required("url", &PlatformEntry::url),
                      json::required("signature", &PlatformEntry::signature));
}

constexpr auto json_record(json::For<UpdateManifest>) {
  return json::record("UpdateManifest", json::required("version", &UpdateManifest::version),
                      json::optional("notes", &UpdateManifest::notes),
                      json::optional("pub_date", &UpdateManifest::pub_date),
                      json::required("platforms", &UpdateManifest::platforms));
}

// In bytes, 1,048,576; handed to the fetch with the manifest's address.
constexpr uint64_t kManifestLimit = 1u << 20;
// In bytes, 536,870,912; handed to the fetch with the package's address.
constexpr uint64_t kPackageLimit = uint64_t{512} << 20;

// Whether `url` names something after an https scheme, in any letter case.
bool is_https(std::string_view url) {
  return url.size() > 8 && text::equals_ascii_case(url.substr(0, 8), "https://");
}

// Compares the numbers from left to right, so 1.10.0 is newer than 1.9.7 because 10 > 9. Equal
// versions are not newer.
bool newer(const SemanticVersion& a, const SemanticVersion& b) {
  return std::tie(a.major, a.minor, a.patch) > std::tie(b.major, b.minor, b.patch);
}

// A downloaded package: a private temporary file beside the install folder (on the disk the
// update is unpacked to), held locked while it lives and removed when the last holder lets it
// go (or, when this process ends first, at the updater's next start).
class PackageFile {
 public:
  explicit PackageFile(const std::filesystem::path& install_dir) {
    std::string name = package_file_pattern(install_dir);
    // mkostemp writes the name it chose over the pattern in place, which is why the string must be
    // ours to change and is kept as the path only afterwards. O_CLOEXEC keeps the descriptor out
    // of programs this process starts.
    fd_ = app::Descriptor(::mkostemp(name.data(), O_CLOEXEC));
    if (fd_.get() < 0) {
      throw std::runtime_error("cannot store the update package beside " + install_dir.string() +
                               ": " + std::strerror(errno));
    }
    path_ = std::move(name);
    auto held = hold_update_file(fd_.get());
    // The destructor does not run for an object whose constructor throws, so the file has to be
    // removed by hand here.
    if (!held) {
      ::unlink(path_.c_str());
      throw std::runtime_error("cannot hold the update package " + path_.string() + ": " +
                               held.error().message());
    }
    lock_ = std::move(held).value();
  }
  // The members are destroyed after this body, so the file is gone before its lock is released.
  ~PackageFile() { ::unlink(path_.c_str()); }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  // Each answers the reason when the file cannot take the bytes.
  std::optional<std::string> append(std::string_view piece) {
    return failure(app::write_all(fd_.get(), piece));
  }
  // Closing can report a write error that the writes themselves did not, so its result counts as a
  // storage failure too.
  std::optional<std::string> close() { return failure(fd_.close()); }
  const std::filesystem::path& path() const { return path_; }

 private:
  static std::optional<std::string> failure(const std::error_code& error) {
    if (!error) return std::nullopt;
    return "cannot store the update package: " + error.message();
  }

  app::Descriptor fd_{-1};
  app::Descriptor lock_{-1};  // outlives fd_'s close, until the file is removed
  std::filesystem::path path_;
};

// Copies share one package file, so the file lives until the last copy or local holder lets it go.
// The package stays null until a download has passed its signature check.
struct Update {
  std::string version;
  std::string date;
  std::string notes;
  PlatformEntry package;
  std::shared_ptr<PackageFile> checked_package;  // downloaded and verified
};

class Updater : public std::enable_shared_from_this<Updater> {
 public:
  // Commands call shared_from_this, so an updater must be owned by a shared_ptr before the first
  // one arrives.
  Updater(ShellApp& app, UpdaterConfig config, UpdateFetch fetch)
      : app_(app), config_(std::move(config)), fetch_(std::move(fetch)) {}

  void check(commands::Reply reply) {
    run(std::move(reply), [self = shared_from_this()]() { return self->check_now(); });
  }

  // The install runs inside the same job as the download, so no other command can replace the
  // update between the two. An error thrown by the download skips the install and rejects the
  // reply.
  void download(commands::Reply reply, std::weak_ptr<PageSink> page, uint64_t handler, uint64_t rid,
                bool install) {
    run(std::move(reply), [self = shared_from_this(), page, handler, rid, install]() {
      self->download_now(page, handler, rid);
      if (install) self->install_now(rid);
      return std::string("null");
    });
  }

  void install(commands::Reply reply, uint64_t rid) {
    run(std::move(reply), [self = shared_from_this(), rid]() {
      self->install_now(rid);
      return std::string("null");
    });
  }

 private:
  // Runs `work` on a worker thread, one at a time; its answer or its error settles `reply`, as
  // does the error of a thread that cannot start.
  template <typename Work>
  void run(commands::Reply reply, Work work) {
    // Shared because two places may settle the reply: the worker, or the handler below when the
    // thread cannot start. Moving it into the worker's function alone would leave the second with
    // nothing to reject.
    auto shared = std::make_shared<commands::Reply>(std::move(reply));
    try {
      app_.spawn_long([self = shared_from_this(), shared, work = std::move(work)]() mutable {
        // Taken on the worker, not by the caller, so a command that arrives during a long download
        // waits there without blocking the thread that sent it.
        std::lock_guard busy(self->busy_);
        try {
          shared->resolve(work());
        } catch (const std::exception& e) {
          shared->reject_text(e.what());
        }
      });
    } catch (const std::system_error& e) {
      shared->reject_text(e.what());
    }
  }

  [[noreturn]] static void fail(const std::string& text) { throw std::runtime_error(text); }

  std::string fetch_text(const std::string& url) {
    std::string body;
    UpdateFetchSink sink{[](std::optional<uint64_t>) {},
                         [&body](std::string_view piece) {
                           body += piece;
                           return true;
                         }};
    // The fetch answers a reason on failure and nothing on success. The text gathered so far is
    // dropped on failure.
    if (auto failure = fetch_({url, kManifestLimit}, sink)) {
      fail("the update manifest could not be fetched: " + *failure);
    }
    return body;
  }

  std::string check_now() {
    if (!is_https(config_.endpoint)) {
      fail("the update manifest must be fetched over HTTPS: " + config_.endpoint);
    }
    auto manifest = json::parse<UpdateManifest>(fetch_text(config_.endpoint));
    if (!manifest) fail("the update manifest is malformed: " + manifest.error().message());
    std::string_view version_text = manifest->version;
    // "v1.4.0" is read as "1.4.0". Only one lowercase letter is dropped, and the error below still
    // quotes the manifest's own text.
    if (version_text.starts_with('v')) version_text.remove_prefix(1);
    const auto version = parse_semantic_version(version_text);
    if (!version)
      fail("the update manifest's version is no semantic version: " + manifest->version);
    // Decided before the platforms are looked at, so a manifest that offers nothing newer may lack
    // this platform. An update offered earlier keeps its id and its package.
    if (!newer(*version, config_.current)) return "null";
    const json::JsonValue* entry = manifest->platforms.find(config_.target);
    if (!entry) fail("the update manifest has no package for " + config_.target);
    auto package = json::from_value<PlatformEntry>(*entry);
    if (!package) fail("the update manifest is malformed: " + package.error().message());
    if (!is_https(package->url)) {
      fail("the update package must be fetched over HTTPS: " + package->url);
    }

    uint64_t rid = 0;
    // The version is written back from its parsed form, so the page sees it without a leading "v".
    // A missing date or missing notes become empty strings.
    Update update{to_string(*version), manifest->pub_date.value_or(""),
                  manifest->notes.value_or(""), std::move(package).value(), nullptr};
    {
      std::lock_guard lock(mutex_);
      // Only the latest answer can be installed: the page checks again right before it does.
      rid = ++next_rid_;
      // Ids start at 1 and count up, so an older id is not found again. Clearing also lets go of a
      // package downloaded for the previous offer, which removes its file.
      updates_.clear();
      updates_[rid] = update;
    }
    json::Writer w;
    w.begin_object()
        .key("rid")
        .integer(static_cast<int64_t>(rid))
        .key("currentVersion")
        .string(to_string(config_.current))
        .key("version")
        .string(update.version)
        .key("date")
        .string(update.date)
        .key("body")
        .string(update.notes)
        .end_object();
    return std::move(w).take();
  }

  // Answers a copy, so that a download can use the addresses and the signature for minutes without
  // holding the mutex.
  Update find(uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto it = updates_.find(rid);
    if (it == updates_.end()) fail("no update with the resource id " + std::to_string(rid));
    return it->second;
  }

  void download_now(const std::weak_ptr<PageSink>& page, uint64_t handler, uint64_t rid) {
    Update update = find(rid);
    // The key and the signature are decoded before the temporary file is made or the network is
    // used, so a malformed one fails early and leaves nothing behind.
    const auto key = text::decode_base64(config_.pubkey);
    const auto public_key = key ? read_minisign_key(*key) : std::nullopt;
    if (!public_key) fail("the updater's public key is malformed");
    const auto signature = text::decode_base64(update.package.signature);
    if (!signature) fail("the update's signature is not Base64 text");

    const auto report = [&](std::string payload) {
      // The page may be gone by now; its progress reports are then dropped and the download goes
      // on.
      if (auto sink = page.lock()) {
        sink->deliver_event(handler, kUpdaterProgressEvent, 0,
                            std::make_shared<const std::string>(std::move(payload)));
      }
    };
    // The package goes to a file as it arrives, checked on the way: no copy of it is held.
    MinisignCheck verifier(*public_key, *signature);
    // The check can refuse as soon as it has read the key and the signature, which spares the
    // download.
    if (verifier.refusal()) fail("the update package was refused: " + *verifier.refusal());
    auto package = std::make_shared<PackageFile>(config_.install_dir);
    std::optional<std::string> store_failure;
    UpdateFetchSink sink{
        [&](std::optional<uint64_t> length) {
          json::Writer w;
          w.begin_object().key("event").string("Started").key("data").begin_object();
          w.key("contentLength");
          if (length) {
            w.integer(static_cast<int64_t>(*length));
          } else {
            w.null();
          }
          w.end_object().end_object();
          report(std::move(w).take());
        },
        [&](std::string_view piece) {
          // Nothing may be thrown through the network client: a failed store ends the transfer.
          if (auto failure = package->append(piece)) {
            store_failure = std::move(failure);
            return false;
          }
          // Fed only after the piece is stored, so the check covers the same bytes in the same
          // order as the file that will be installed.
          verifier.update(piece);
          json::Writer w;
          w.begin_object().key("event").string("Progress").key("data").begin_object();
          w.key("chunkLength").integer(static_cast<int64_t>(piece.size()));
          w.end_object().end_object();
          report(std::move(w).take());
          return true;
        }};
    const auto fetched = fetch_({update.package.url, kPackageLimit}, sink);
    // Looked at before the fetch's own answer, since a full disk is the real cause when the sink
    // has stopped the transfer.
    if (store_failure) fail(*store_failure);
    if (fetched) fail("the update package could not be downloaded: " + *fetched);
    if (auto failure = package->close()) fail(*failure);
    // Says only that the transfer is over. The signature verdict comes next, so a page can still
    // see the command rejected after this event.
    report(R"({"event":"Finished"})");
    // Throwing here drops the only holder of the file, so a refused package is removed and is not
    // attached to the update.
    if (auto failure = verifier.finish()) fail("the update package was refused: " + *failure);
    std::lock_guard lock(mutex_);
    // The entry found at the start is still there, because a check would need busy_, which this
    // job holds. A repeated download replaces the earlier package.
    updates_[rid].checked_package = std::move(package);
  }

  // Takes the package out of the entry under the mutex and installs it after releasing it. The
  // package is used up either way: its file is removed when this returns or throws, and another
  // attempt with the same id needs a new download.
  void install_now(uint64_t rid) {
    std::shared_ptr<PackageFile> package;
    {
      std::lock_guard lock(mutex_);
      auto it = updates_.find(rid);
      if (it == updates_.end()) fail("no update with the resource id " + std::to_string(rid));
      package = std::move(it->second.checked_package);
      it->second.checked_package.reset();
    }
    if (!package) fail("the update has not been downloaded and checked yet");
    if (auto failure = install_package(package->path(), config_.install_dir, config_.executables)) {
      fail("the update could not be installed: " + *failure);
    }
  }

  ShellApp& app_;
  // Constant after construction, so the workers read it without a lock.
  const UpdaterConfig config_;
  const UpdateFetch fetch_;
  std::mutex busy_;   // held by the one update step that runs
  std::mutex mutex_;  // guards next_rid_ and updates_ (the latest update offered)
  uint64_t next_rid_ = 0;
  std::map<uint64_t, Update> updates_;
};

}  // namespace

// When the system does not answer, the result is "linux-unknown".
std::string updater_target() {
  struct utsname name {};
  return std::string("linux-") + (::uname(&name) == 0 ? name.machine : "unknown");
}

void add_updater_plugin(Router& router, ShellApp& app, UpdaterConfig config, UpdateFetch fetch) {
  // Done before the commands exist, so no package of this updater can be among the files, and
  // before config is moved away below.
  remove_stale_update_files(config.install_dir);
  auto updater = std::make_shared<Updater>(app, std::move(config), std::move(fetch));
  router.add_plugin_command("plugin:updater|check",
                            [updater](const PageContext&, commands::CommandRequest& request) {
                              updater->check(std::move(request.reply));
                            });
  for (const auto& [key, install] : {std::pair{"plugin:updater|download", false},
                                     std::pair{"plugin:updater|download_and_install", true}}) {
    router.add_plugin_command(key, [updater, install = install](const PageContext& page,
                                                                commands::CommandRequest& request) {
      const commands::ArgumentReader args(request.name, request.payload);
      // Both arguments are read before the reply is moved out, so if reading one throws, the
      // router still holds a reply to reject.
      const auto handler = args.record<uint64_t>("onEvent");
      const auto rid = args.record<uint64_t>("rid");
      updater->download(std::move(request.reply), page.sink, handler, rid, install);
    });
  }
  router.add_plugin_command(
      "plugin:updater|install", [updater](const PageContext&, commands::CommandRequest& request) {
        const commands::ArgumentReader args(request.name, request.payload);
        updater->install(std::move(request.reply), args.record<uint64_t>("rid"));
      });
}

}  // namespace karvelo::shell
