// The long tasks (threads of their own) that one page's requests hold at once, counted so that
// a page cannot make the process hold an unbounded number of threads: each page has a count,
// and a request of a bounded row takes a place in it for as long as its body runs. When the
// page's connection closes, its bounded tasks are told to end: nothing is left to hear them.
// Safe from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

namespace karvelo::commands {

// The bounded long tasks one page may run at once: far more than the page itself starts
// (one web page fetch per message), few enough that a page cannot pile up threads.
inline constexpr std::size_t kPageLongTasks = 16;
inline constexpr std::string_view kTooManyLongTasks =
    "too many requests of this page are running (at most 16 at once): try again when one has "
    "ended";

// One page's bounded long tasks: how many run, and the page's end.
struct PageTasks {
  std::atomic<std::size_t> running{0};
  std::stop_source closed;  // set once the page's connection has closed
};

// One taken place of a page's count; given back when destroyed. Move-only.
class LongTaskPlace {
 public:
  // Takes a place of `page`, or answers nothing when all kPageLongTasks are taken.
  static std::optional<LongTaskPlace> take(std::shared_ptr<PageTasks> page);

  LongTaskPlace(LongTaskPlace&& other) noexcept = default;
  LongTaskPlace& operator=(LongTaskPlace&& other) noexcept;
  LongTaskPlace(const LongTaskPlace&) = delete;
  ~LongTaskPlace();

  // Set once the page that holds the place has closed.
  std::stop_token page_closed() const { return page_->closed.get_token(); }

 private:
  explicit LongTaskPlace(std::shared_ptr<PageTasks> page) : page_(std::move(page)) {}
  std::shared_ptr<PageTasks> page_;  // null once moved from
};

}  // namespace karvelo::commands
