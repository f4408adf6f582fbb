// The pages' unsent output; see output_budget.h.
#include "shell/headless/output_budget.h"

#include <algorithm>
#include <utility>

namespace karvelo::shell {

UnsentClaim::UnsentClaim(std::shared_ptr<UnsentCount> page, uint64_t bytes)
    : page_(std::move(page)) {
  grow(bytes);
}

UnsentClaim::UnsentClaim(UnsentClaim&& other) noexcept
    : page_(std::move(other.page_)), bytes_(std::exchange(other.bytes_, 0)) {}

UnsentClaim& UnsentClaim::operator=(UnsentClaim&& other) noexcept {
  if (this != &other) {
    release(bytes_);
    page_ = std::move(other.page_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

namespace {

// Answers the count before.
uint64_t add(UnsentCount& count, uint64_t bytes) {
  const uint64_t before = count.bytes.fetch_add(bytes);
  const uint64_t now = before + bytes;
  uint64_t peak = count.peak.load();
  while (now > peak && !count.peak.compare_exchange_weak(peak, now)) {
  }
  return before;
}

int64_t ticks_now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

void UnsentClaim::grow(uint64_t bytes) {
  if (!page_ || bytes == 0) return;
  // A page that had nothing waiting has been waiting for its socket since now.
  if (add(*page_, bytes) == 0) page_->last_taken = ticks_now();
  if (page_->total) add(*page_->total, bytes);
  bytes_ += bytes;
}

void UnsentClaim::release(uint64_t bytes) {
  bytes = std::min(bytes, bytes_);
  if (!page_ || bytes == 0) return;
  page_->bytes -= bytes;
  if (page_->total) page_->total->bytes -= bytes;
  bytes_ -= bytes;
}

void UnsentClaim::taken(uint64_t bytes) {
  if (!page_ || bytes == 0) return;
  page_->last_taken = ticks_now();
  release(bytes);
}

std::shared_ptr<UnsentCount> OutputBudget::page_count() const {
  auto count = std::make_shared<UnsentCount>();
  count->total = total_;
  return count;
}

void OutputBudget::join(Member& member) {
  std::lock_guard lock(mutex_);
  members_.insert(&member);
}

void OutputBudget::leave(Member& member) {
  std::lock_guard lock(mutex_);
  members_.erase(&member);
}

bool OutputBudget::make_room(Member& member, uint64_t bytes) {
  if (total() + bytes <= bound_) return true;
  std::lock_guard lock(mutex_);
  // What cut-off pages still hold is on its way out: only the others count.
  uint64_t held = 0;
  for (const Member* m : members_) held += m->unsent();
  // A page waits for its socket since it last took a byte or began to wait; one with nothing
  // waiting (the asking page among them) waits from now.
  const int64_t now = ticks_now();
  auto waits_since = [now](const Member* m) { return m->unsent() == 0 ? now : m->last_taken(); };
  while (held + bytes > bound_) {
    // The page that has waited longest; a page holding nothing frees nothing, unless it asks.
    auto stalest = members_.end();
    for (auto it = members_.begin(); it != members_.end(); ++it) {
      if ((*it)->unsent() == 0 && *it != &member) continue;
      if (stalest == members_.end() || waits_since(*it) < waits_since(*stalest)) stalest = it;
    }
    if (stalest == members_.end()) break;
    Member* cut = *stalest;
    held -= std::min(held, cut->unsent());
    members_.erase(stalest);
    cut->cut_off();
    if (cut == &member) return false;
  }
  return true;
}

}  // namespace karvelo::shell
