// The served page files; see page_files.h.
#include "shell/headless/page_files.h"

#include "shell/assets/asset_content_type.h"
#include "shell/ipc/pool_job.h"

namespace karvelo::shell {

// Answers requests for page files in one of three ways: from a copy that some response still
// holds, from a new copy made on the pool, or, when the lookup finds no entry, from the resolver's
// own response. `get` queues requests in the file's slot while the job runs, and `loaded` answers
// them together once it ends. Slots refer to copies weakly, so it is the responses that keep a
// copy alive.
PageFiles::PageFiles(const AssetResolver& resolver, ShellApp& app, Copy copy)
    : resolver_(resolver), app_(app), copy_(std::move(copy)) {}

void PageFiles::get(std::string_view target, Done done) {
  AssetLookup lookup = resolver_.lookup(target);
  Waiting request{std::string(target), std::move(lookup.path), std::move(done)};
  if (!lookup.entry) {
    answer_unshared(request);
    return;
  }
  const AssetEntry& entry = *lookup.entry;
  // The map's keys are views, so the characters behind `entry.key` must outlive the slots.
  Slot& slot = slots_[entry.key];
  if (auto body = slot.body.lock()) {
    answer(request, body);
    return;
  }
  slot.waiting.push_back(std::move(request));
  // Only the request that finds the list empty starts a job: the first makes the size 1, a second
  // makes it 2 and returns.
  if (slot.waiting.size() > 1) return;  // being decompressed already
  run_on_pool<Made>(
      app_.pool(), app_.main_thread(), [copy = copy_, &entry] { return copy(entry); },
      [weak = weak_from_this(), key = entry.key](std::optional<Made> made) {
        if (auto self = weak.lock()) self->loaded(key, std::move(made));
      });
}

std::shared_ptr<const PageFileBytes> PageFiles::hold(PageFileBytes body) {
  const std::size_t size = body.view().size();
  const std::size_t held = counts_->held += size;
  std::size_t peak = counts_->peak.load();
  // A failed exchange reloads `peak`, so the loop ends once this total is stored or another
  // thread's is at least as high.
  while (held > peak && !counts_->peak.compare_exchange_weak(peak, held)) {
  }
  // The deleter shares the counters, so a copy that outlives this object can still be subtracted.
  return std::shared_ptr<const PageFileBytes>(new PageFileBytes(std::move(body)),
                                              [counts = counts_, size](const PageFileBytes* bytes) {
                                                counts->held -= size;
                                                delete bytes;
                                              });
}

void PageFiles::loaded(std::string_view key, std::optional<Made> made) {
  auto it = slots_.find(key);
  if (it == slots_.end()) return;
  // Taken out before any `done` runs, since a callback may call `get` again and add to this slot's
  // list.
  std::vector<Waiting> waiting = std::move(it->second.waiting);
  it->second.waiting.clear();
  if (!made) {
    // Nothing is kept of the attempt (nor of one the pool no longer ran): the next request for
    // the file starts a copy afresh.
    for (const Waiting& request : waiting) answer_failed(request);
    return;
  }
  std::optional<PageFileBytes>& body = *made;
  if (!body) {
    // The file's data does not decompress: each request takes the resolver's own fallbacks.
    for (const Waiting& request : waiting) answer_unshared(request);
    return;
  }
  auto shared = hold(std::move(*body));
  it->second.body = shared;
  for (const Waiting& request : waiting) answer(request, shared);
}

void PageFiles::answer(const Waiting& request,
                       const std::shared_ptr<const PageFileBytes>& body) const {
  request.done({200, asset_content_type(body->view(), request.path), body});
}

void PageFiles::answer_failed(const Waiting& request) {
  static const auto kNoBody = std::make_shared<const PageFileBytes>(std::string_view());
  request.done({500, "text/plain", kNoBody});
}

void PageFiles::answer_unshared(const Waiting& request) const {
  AssetResponse response = resolver_.resolve(request.target);
  request.done({response.status, response.content_type,
                std::make_shared<const PageFileBytes>(response.body)});
}

}  // namespace karvelo::shell
