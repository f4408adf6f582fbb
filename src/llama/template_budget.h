// The work budget of the chat-template engine. llama.cpp's Jinja engine has no limit of its
// own: a template from a downloaded file or from the page can loop for ever, double a string
// until memory runs out or build a list of a billion values. A TemplateBudget set on the
// rendering thread counts, while it lives, the engine's work (each statement it executes, each
// string it appends, each allocation made on the thread) and the bytes it allocates (live and in
// total), and ends the render by throwing once one of them passes its limit, or once its stop
// test answers true (polled every kStopPollInterval units of work). Our build of the engine calls
// count_template_work() where it executes a statement and appends a string; the allocations are
// counted by this layer's replacement of the global operator new and delete (every form without
// an alignment), which do nothing more than malloc and free on a thread without a budget. Once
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
  std::uint64_t work;        // statements, appends and allocations
  std::uint64_t live_bytes;  // allocated and not yet freed
  std::uint64_t made_bytes;  // allocated in total
};

inline constexpr std::uint64_t kStopPollInterval = 4096;

// The counts of one render; the limit passed first, if any.
struct TemplateSpending {
  enum class Passed { kNone, kWork, kLiveBytes, kMadeBytes, kStopped };

  TemplateLimits limits;
  std::function<bool()> stopped;
  std::uint64_t work = 0;
  std::int64_t live_bytes = 0;
  std::uint64_t made_bytes = 0;
  Passed passed = Passed::kNone;
};

inline constinit thread_local TemplateSpending* template_spending = nullptr;

// What the engine throws when the budget ends a render: a std::bad_alloc, so that it may leave
// operator new, and not caught as anything narrower.
class TemplateBudgetPassed : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "the template passed its budget"; }
};

// Counts one unit of work on the calling thread; throws TemplateBudgetPassed once the budget is
// passed or stopped. Does nothing on a thread without a budget.
inline void count_template_work() {
  TemplateSpending* spending = template_spending;
  if (spending == nullptr) return;
  ++spending->work;
  if (spending->passed == TemplateSpending::Passed::kNone) {
    if (spending->work > spending->limits.work) {
      spending->passed = TemplateSpending::Passed::kWork;
    } else if (spending->work % kStopPollInterval == 0 && spending->stopped &&
               spending->stopped()) {
      spending->passed = TemplateSpending::Passed::kStopped;
    }
  }
  if (spending->passed != TemplateSpending::Passed::kNone) throw TemplateBudgetPassed();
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
