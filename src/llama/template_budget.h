// The work budget of the chat-template engine. llama.cpp's Jinja engine has no limit of its
// own: a template from a downloaded file or from the page can loop for ever, double a string
// until memory runs out or build a list of a billion values. A TemplateBudget set on the
// rendering thread counts, while it lives, the engine's work (each statement it executes, each
// string it appends, each allocation made on the thread) and the bytes it allocates (live and in
// total), and ends the render by throwing once one of them passes its limit, or once its stop
// test answers true (polled every kStopPollInterval units of work and every kStopPollBytes
// allocated). Our build of the engine calls count_template_work() where it executes a statement
// and appends a string, and its string filters call count_template_bytes() for the bytes they
// scan, move or produce (kBytesPerWork to a unit), so that one filter over a large string is
// work in proportion and hears the stop test while it runs; the allocations are counted by this
// layer's replacement of the global operator new and delete (every form without an alignment),
// which do nothing more than malloc and free on a thread without a budget. Once
// passed, a limit stays passed: every later count throws again, so an engine that catches and goes
// on still stops. The engine-facing part is header-only: the engine's library includes it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>

namespace karvelo::llama {

struct TemplateLimits {
  std::uint64_t work;        // statements, appends, allocations and filter bytes
  std::uint64_t live_bytes;  // allocated and not yet freed
  std::uint64_t made_bytes;  // allocated in total
};

inline constexpr std::uint64_t kStopPollInterval = 4096;
inline constexpr std::uint64_t kStopPollBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kBytesPerWork = 64;

// The counts of one render; the limit passed first, if any.
struct TemplateSpending {
  enum class Passed { kNone, kWork, kLiveBytes, kMadeBytes, kStopped };

  TemplateLimits limits;
  std::function<bool()> stopped;
  std::uint64_t work = 0;
  std::uint64_t filter_bytes = 0;  // counted, less than kBytesPerWork short of a unit
  std::int64_t live_bytes = 0;
  std::uint64_t made_bytes = 0;
  std::uint64_t next_work_poll = kStopPollInterval;
  std::uint64_t next_bytes_poll = kStopPollBytes;
  Passed passed = Passed::kNone;

  // Asks the stop test, and marks the budget passed when it answers true.
  void poll() {
    if (passed == Passed::kNone && stopped && stopped()) passed = Passed::kStopped;
  }
};

inline constinit thread_local TemplateSpending* template_spending = nullptr;

// What the engine throws when the budget ends a render: a std::bad_alloc, so that it may leave
// operator new, and not caught as anything narrower.
class TemplateBudgetPassed : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "the template passed its budget"; }
};

// Counts `units` of work on the calling thread; throws TemplateBudgetPassed once the budget is
// passed or stopped. Does nothing on a thread without a budget.
inline void count_template_work(std::uint64_t units = 1) {
  TemplateSpending* spending = template_spending;
  if (spending == nullptr) return;
  spending->work += units;
  if (spending->passed == TemplateSpending::Passed::kNone) {
    if (spending->work > spending->limits.work) {
      spending->passed = TemplateSpending::Passed::kWork;
    } else if (spending->work >= spending->next_work_poll) {
      spending->next_work_poll = spending->work + kStopPollInterval;
      spending->poll();
    }
  }
  if (spending->passed != TemplateSpending::Passed::kNone) throw TemplateBudgetPassed();
}

// Counts `bytes` that a filter scans, moves or produces, as work (see count_template_work).
inline void count_template_bytes(std::uint64_t bytes) {
  TemplateSpending* spending = template_spending;
  if (spending == nullptr) return;
  spending->filter_bytes += bytes;
  const std::uint64_t units = spending->filter_bytes / kBytesPerWork;
  spending->filter_bytes %= kBytesPerWork;
  count_template_work(units);
}

// Sets the budget of the calling thread for as long as it lives, or until end() (after which the
// thread may allocate freely, to report what happened).
class TemplateBudget {
 public:
  TemplateBudget(TemplateLimits limits, std::function<bool()> stopped);
  ~TemplateBudget() { end(); }
  TemplateBudget(const TemplateBudget&) = delete;
  TemplateBudget& operator=(const TemplateBudget&) = delete;

  void end() noexcept;
  TemplateSpending::Passed passed() const { return spending_.passed; }

 private:
  TemplateSpending spending_;
};

}  // namespace karvelo::llama
