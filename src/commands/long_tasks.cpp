// The pages' long-task counts; see long_tasks.h.
#include "commands/long_tasks.h"

namespace karvelo::commands {

std::optional<LongTaskPlace> LongTaskPlace::take(std::shared_ptr<PageTasks> page) {
  std::size_t taken = page->running.load();
  do {
    if (taken >= kPageLongTasks) return std::nullopt;
  } while (!page->running.compare_exchange_weak(taken, taken + 1));
  return LongTaskPlace(std::move(page));
}

LongTaskPlace& LongTaskPlace::operator=(LongTaskPlace&& other) noexcept {
  if (this != &other) {
    // Gives back the place held so far, which would otherwise stay counted.
    if (page_) page_->running.fetch_sub(1);
    page_ = std::move(other.page_);
  }
  return *this;
}

LongTaskPlace::~LongTaskPlace() {
  if (page_) page_->running.fetch_sub(1);
}

}  // namespace karvelo::commands
