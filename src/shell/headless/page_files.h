// The page's files as the headless front end serves them. While any response carries a file,
// one decompressed copy of it is held and shared by every response that asks for it; the
// decompression runs on a pool worker, so a request for a large file does not hold the main
// loop, and requests that come while it runs wait for that same copy. The copy goes when the
// last response carrying it is done. A copy that fails (no memory for it, or no worker left to
// run it at shutdown) answers every request that waits for it with a 500; the next request
// tries again. Main thread only (the held-bytes
// figures may be read from any thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/assets/asset_resolver.h"
#include "shell/headless/page_file_bytes.h"
#include "shell/ipc/shell_app.h"

namespace karvelo::shell {

class PageFiles : public std::enable_shared_from_this<PageFiles> {
 public:
  struct File {
    int status;                                 // as AssetResolver::resolve answers
    std::string_view content_type;              // static text
    std::shared_ptr<const PageFileBytes> body;  // shared with every other response of the file
  };
  using Done = std::function<void(const File&)>;
  // Makes the served copy of an entry, on a pool worker: PageFileBytes::of, which throws when
  // there is no memory for the copy.
  using Copy = std::function<std::optional<PageFileBytes>(const AssetEntry&)>;

  // `resolver` must outlive this object; `app` gives the pool and the main thread.
  PageFiles(const AssetResolver& resolver, ShellApp& app, Copy copy = &PageFileBytes::of);

  // Answers the request for `target` (as AssetResolver::resolve would) through `done`, on the
  // main thread: at once when the file is held already, later when it must be decompressed;
  // never after this object is gone. A copy that fails is answered with status 500.
  void get(std::string_view target, Done done);

  // The bytes of file copies held now, and the most held at once so far.
  std::size_t held_bytes() const { return counts_->held.load(); }
  std::size_t peak_bytes() const { return counts_->peak.load(); }

 private:
  struct Counts {
    std::atomic<std::size_t> held{0};
    std::atomic<std::size_t> peak{0};
  };
  struct Waiting {
    std::string target;
    std::string path;
    Done done;
  };
  struct Slot {
    std::weak_ptr<const PageFileBytes> body;
    std::vector<Waiting> waiting;  // not empty while the file is being decompressed
  };

  // What a worker made of a file: its copy, or nothing when its data does not decompress.
  using Made = std::optional<PageFileBytes>;

  std::shared_ptr<const PageFileBytes> hold(PageFileBytes body);
  // `made` is nothing when the copy failed (or the pool is gone).
  void loaded(std::string_view key, std::optional<Made> made);
  void answer(const Waiting& request, const std::shared_ptr<const PageFileBytes>& body) const;
  void answer_unshared(const Waiting& request) const;
  static void answer_failed(const Waiting& request);

  const AssetResolver& resolver_;
  ShellApp& app_;
  Copy copy_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
  std::unordered_map<std::string_view, Slot> slots_;  // by entry key
};

}  // namespace karvelo::shell
