// The pages' long-task counts; see long_tasks.h.
#include "commands/long_tasks.h"

namespace karvelo::commands {

std::optional<LongTaskPlace> LongTaskPlace::take(std::shared_ptr<LongTaskCount> count) {
  std::size_t taken = count->load();
  do {
    if (taken >= kPageLongTasks) return std::nullopt;
  } while (!count->compare_exchange_weak(taken, taken + 1));
  return LongTaskPlace(std::move(count));
}

LongTaskPlace& LongTaskPlace::operator=(LongTaskPlace&& other) noexcept {
  if (this != &other) {
    if (count_) count_->fetch_sub(1);
    count_ = std::move(other.count_);
  }
  return *this;
}

LongTaskPlace::~LongTaskPlace() {
  if (count_) count_->fetch_sub(1);
}

}  // namespace karvelo::commands
