// The fs plugin's ranged write, with which the page sends a file of any size a range at a
// time: the ranges go, in order, to a temporary file beside the target, which replaces the
// target in one rename only when the last range lands, so a half-written file never takes the
// place of a whole one and the target stays as it was until then. The temporary is journaled
// and locked while the write is unfinished (files.h): what a process killed between ranges
// left goes at a later start, and nothing of a write another process still has under way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/files.h"
#include "shell/ipc/event_bus.h"
#include "shell/ipc/router.h"
#include "shell/plugins/fs/file_queue.h"
#include "shell/plugins/fs/fs_plugin.h"

namespace karvelo::shell {

// The most bytes one range carries.
inline constexpr std::uint64_t kRangeWriteLimit = std::uint64_t{8} << 20;
// How many unfinished writes are kept at once, of all pages; starting one more discards the
// one written to least lately.
inline constexpr std::size_t kUnfinishedWritesKept = 8;

// One range, or the abort of an unfinished write.
struct WriteRange {
  std::weak_ptr<PageSink> page;
  std::filesystem::path target;
  std::uint64_t offset = 0;
  bool last = false;
  bool abort = false;
  std::string bytes;
};

// The unfinished writes and what each holds so far. Used only by the file queue's jobs, which
// run one at a time; the temporary files of what is unfinished go with it.
class RangeWrites {
 public:
  // Lands `range`: offset 0 starts a new write of its target (the page's unfinished one of the
  // same target discarded first), any other offset continues the page's unfinished write,
  // which must hold exactly `offset` bytes; `last` puts the file in the target's place. Answers
  // {"size": the bytes written so far}, null for an abort. After a failure the unfinished write
  // is gone and the target unchanged.
  FileJobAnswer land(WriteRange range, const KeptFiles& kept);

 private:
  struct Unfinished {
    std::weak_ptr<PageSink> page;
    std::filesystem::path target;
    app::ReplacementFile file;
    std::uint64_t size = 0;
    std::uint64_t last_use = 0;
  };
  using Found = std::vector<Unfinished>::iterator;

  FileJobAnswer start(WriteRange& range, const KeptFiles& kept);
  FileJobAnswer append(Found found, const WriteRange& range, const KeptFiles& kept);
  Found find(const WriteRange& range);
  // Drops the writes of pages that have gone, and the least lately used beyond the bound.
  void sweep(std::size_t room);

  std::vector<Unfinished> unfinished_;
  std::uint64_t uses_ = 0;
};

// Adds "plugin:fs|write_file_range": the bytes as the raw body (at most kRangeWriteLimit),
// the headers "path" (URI-encoded) and "options", JSON text {"offset": N, "last": boolean} or
// {"abort": true}; see RangeWrites::land. Takes the checks of write_file.
void add_fs_range_write(Router& router, const std::shared_ptr<FileQueue>& queue,
                        const std::shared_ptr<const KeptFiles>& kept);

}  // namespace karvelo::shell
