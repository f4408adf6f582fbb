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

void add(UnsentCount& count, uint64_t bytes) {
  const uint64_t now = count.bytes += bytes;
  uint64_t peak = count.peak.load();
  while (now > peak && !count.peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void UnsentClaim::grow(uint64_t bytes) {
  if (!page_ || bytes == 0) return;
  add(*page_, bytes);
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
  while (held + bytes > bound_ && !members_.empty()) {
    const auto most = std::max_element(members_.begin(), members_.end(),
                                       [](auto* a, auto* b) { return a->unsent() < b->unsent(); });
    Member* cut = *most;
    held -= std::min(held, cut->unsent());
    members_.erase(most);
    cut->cut_off();
    if (cut == &member) return false;
  }
  return true;
}

}  // namespace karvelo::shell
