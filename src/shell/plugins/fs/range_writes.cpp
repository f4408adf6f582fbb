// The fs plugin's ranged write; see range_writes.h.
#include "shell/plugins/fs/range_writes.h"

#include <algorithm>
#include <optional>

#include "commands/command_error.h"
#include "json/parse.h"
#include "json/writer.h"
#include "shell/plugins/fs/write_target.h"

namespace karvelo::shell {
namespace {

// Takes in a file piece by piece. The command handler checks a request with read_range, then
// queues a job that calls RangeWrites::land, which looks up the unfinished write by page and
// target and drops it, starts afresh or continues it. Starting and continuing both end in append,
// the one place that writes bytes and finishes a file. The list of unfinished writes has no lock,
// so land relies on jobs running one at a time.
struct RangeOptions {
  std::optional<std::uint64_t> offset;
  std::optional<bool> last;
  std::optional<bool> abort;
};

constexpr auto json_record(json::For<RangeOptions>) {
  return json::record("WriteFileRangeOptions", json::optional("offset", &RangeOptions::offset),
                      json::optional("last", &RangeOptions::last),
                      json::optional("abort", &RangeOptions::abort));
}

namespace fs = std::filesystem;

struct WrittenSize {
  std::uint64_t size = 0;
};

constexpr auto json_record(json::For<WrittenSize>) {
  return json::record("WrittenSize", json::required("size", &WrittenSize::size));
}

// Compares owners rather than pointers, which needs no lock and still tells pages apart after one
// has gone. Neither ordering before the other means they share one owner.
bool same_page(const std::weak_ptr<PageSink>& a, const std::weak_ptr<PageSink>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

FileJobAnswer written(std::uint64_t size) {
  return FileJobAnswer::value(json::to_json(WrittenSize{size}));
}

// The range as the request carries it; throws CommandError for a malformed one.
WriteRange read_range(const PageContext& page, commands::CommandRequest& request) {
  auto* body = std::get_if<commands::RawBody>(&request.payload);
  if (!body) {
    throw commands::CommandError("Command " + request.name +
                                 " takes the range as a raw body, with the headers path and "
                                 "options");
  }
  const std::string path_text = raw_body_path(*body).value_or("");
  require_file_name(path_text);
  const std::string* options_text = body->header("options");
  if (!options_text) throw commands::CommandError("invalid write options: none given");
  auto options = json::parse<RangeOptions>(*options_text);
  if (!options) {
    throw commands::CommandError("invalid write options: " + options.error().message());
  }
  WriteRange range;
  range.page = page.sink;
  range.target = fs_target(page, path_text);
  range.abort = options->abort.value_or(false);
  // An abort needs neither offset nor bytes, so it returns before either is checked.
  if (range.abort) return range;
  if (!options->offset) throw commands::CommandError("invalid write options: no offset");
  // Exactly 8 << 20 = 8388608 bytes still passes; one more is refused.
  if (body->bytes.size() > kRangeWriteLimit) {
    throw commands::CommandError("a range holds at most 8 MiB");
  }
  range.offset = *options->offset;
  range.last = options->last.value_or(false);
  range.bytes = std::move(body->bytes);
  return range;
}

}  // namespace

FileJobAnswer RangeWrites::land(WriteRange range, const KeptFiles& kept) {
  // Sweeping comes before the lookup, since erasing entries would invalidate the iterator that
  // find returns.
  sweep(kUnfinishedWritesKept);
  const Found found = find(range);
  if (range.abort) {
    // Aborting a write that is not there also answers null, so an abort can be repeated.
    if (found != unfinished_.end()) unfinished_.erase(found);
    return FileJobAnswer::value("null");
  }
  if (range.offset == 0) {
    if (found != unfinished_.end()) unfinished_.erase(found);
    return start(range, kept);
  }
  if (found == unfinished_.end())
    return FileJobAnswer::failure("no write of this file is under way");
  // Ranges must join without gap or overlap: with 100 bytes held, offset 100 continues, while 60
  // or 160 fails and drops the write, so the page has to begin again at 0.
  if (found->size != range.offset) {
    const std::string held = std::to_string(found->size);
    unfinished_.erase(found);
    return FileJobAnswer::failure("the range starts at " + std::to_string(range.offset) +
                                  ", but the write holds " + held + " bytes");
  }
  return append(found, range, kept);
}

FileJobAnswer RangeWrites::start(WriteRange& range, const KeptFiles& kept) {
  std::string refusal;
  const WriteTarget checked = open_write_target(range.target, kept, refusal);
  if (!refusal.empty()) return FileJobAnswer::failure(std::move(refusal));
  std::error_code error;
  // What the page writes is data: never a program, never set-id.
  app::ReplacementFile file =
      app::ReplacementFile::create(checked.at.folder.get(), checked.at.name, 0666, error);
  if (error) return FileJobAnswer::failure(error);
  // Room is made only once the temporary file exists, so a refused start pushes out no other
  // page's write. Trimming to 7 makes the new entry at most the eighth.
  sweep(kUnfinishedWritesKept - 1);
  unfinished_.push_back({range.page, range.target, std::move(file), 0, 0});
  return append(std::prev(unfinished_.end()), range, kept);
}

FileJobAnswer RangeWrites::append(Found found, const WriteRange& range, const KeptFiles& kept) {
  // The counter only grows, so the smallest last_use marks the entry written to longest ago.
  found->last_use = ++uses_;
  if (const std::error_code error = app::write_all(found->file.fd(), range.bytes)) {
    unfinished_.erase(found);
    return FileJobAnswer::failure(error);
  }
  found->size += range.bytes.size();
  // Copied because the entry is erased before the last range is answered.
  const std::uint64_t size = found->size;
  if (!range.last) return written(size);
  // What is at the target now is checked again: it may have changed since the first range.
  std::string refusal;
  open_write_target(range.target, kept, refusal);
  if (refusal.empty()) {
    if (const std::error_code error = found->file.place()) refusal = app::os_text(error);
  }
  // The entry goes whether place() worked, failed or was never reached, so a failed last range
  // cannot be sent again alone.
  unfinished_.erase(found);
  if (!refusal.empty()) return FileJobAnswer::failure(std::move(refusal));
  return written(size);
}

RangeWrites::Found RangeWrites::find(const WriteRange& range) {
  return std::find_if(unfinished_.begin(), unfinished_.end(), [&](const Unfinished& write) {
    return write.target == range.target && same_page(write.page, range.page);
  });
}

// Entries of closed pages go first, so that they do not cost a live page its write; then the
// smallest last_use goes until at most `room` remain.
void RangeWrites::sweep(std::size_t room) {
  std::erase_if(unfinished_, [](const Unfinished& write) { return write.page.expired(); });
  while (unfinished_.size() > room) {
    unfinished_.erase(std::min_element(
        unfinished_.begin(), unfinished_.end(),
        [](const Unfinished& a, const Unfinished& b) { return a.last_use < b.last_use; }));
  }
}

void add_fs_range_write(Router& router, const std::shared_ptr<FileQueue>& queue,
                        const std::shared_ptr<const KeptFiles>& kept) {
  // Owned by the handler and by each queued job together, so the unfinished writes last from one
  // request to the next.
  auto writes = std::make_shared<RangeWrites>();
  router.add_plugin_command(
      "plugin:fs|write_file_range",
      [queue, kept, writes](const PageContext& page, commands::CommandRequest& request) {
        // Parsed here rather than in the job, so a malformed request throws before anything is
        // queued.
        auto range = std::make_shared<WriteRange>(read_range(page, request));
        queue->push(std::move(request.reply), "failed to write " + range->target.string() + ": ",
                    [range, kept, writes] { return writes->land(std::move(*range), *kept); });
      });
}

}  // namespace karvelo::shell
