// The template budget and the counting global operator new and delete; see template_budget.h.
#include "llama/template_budget.h"

#include <malloc.h>

#include <cstdlib>

namespace karvelo::llama {
namespace {

// Counts one allocation of `bytes` (its usable size) against the thread's budget.
void count_allocation(TemplateSpending& spending, std::size_t bytes) {
  spending.live_bytes += static_cast<std::int64_t>(bytes);
  spending.made_bytes += bytes;
  if (spending.passed == TemplateSpending::Passed::kNone) {
    if (spending.live_bytes > static_cast<std::int64_t>(spending.limits.live_bytes)) {
      spending.passed = TemplateSpending::Passed::kLiveBytes;
    } else if (spending.made_bytes > spending.limits.made_bytes) {
      spending.passed = TemplateSpending::Passed::kMadeBytes;
    } else if (spending.made_bytes >= spending.next_bytes_poll) {
      // Large allocations are few units of work: the stop test is heard by their bytes too.
      spending.next_bytes_poll = spending.made_bytes + kStopPollBytes;
      spending.poll();
    }
  }
}

}  // namespace

TemplateBudget::TemplateBudget(TemplateLimits limits, std::function<bool()> stopped) {
  spending_.limits = limits;
  spending_.stopped = std::move(stopped);
  template_spending = &spending_;
}

void TemplateBudget::end() noexcept {
  if (template_spending == &spending_) template_spending = nullptr;
}

}  // namespace karvelo::llama

using karvelo::llama::template_spending;

// The replaceable allocation functions: malloc and free, with the counting above on a thread
// that renders a template. Every form without an alignment is replaced, so that memory from any
// of them may be freed by any other (as a sanitizer's own forms would insist otherwise); the
// aligned forms stay the library's.
void* operator new(std::size_t size) {
  karvelo::llama::TemplateSpending* spending = template_spending;
  if (spending != nullptr) karvelo::llama::count_template_work();
  for (;;) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
      if (spending != nullptr) {
        const std::size_t usable = ::malloc_usable_size(memory);
        karvelo::llama::count_allocation(*spending, usable);
        if (spending->passed != karvelo::llama::TemplateSpending::Passed::kNone) {
          spending->live_bytes -= static_cast<std::int64_t>(usable);
          std::free(memory);
          throw karvelo::llama::TemplateBudgetPassed();
        }
      }
      return memory;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}

void operator delete(void* memory) noexcept {
  if (memory == nullptr) return;
  if (karvelo::llama::TemplateSpending* spending = template_spending) {
    spending->live_bytes -= static_cast<std::int64_t>(::malloc_usable_size(memory));
  }
  std::free(memory);
}

void operator delete[](void* memory) noexcept { ::operator delete(memory); }
void operator delete(void* memory, std::size_t) noexcept { ::operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { ::operator delete(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { ::operator delete(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { ::operator delete(memory); }
