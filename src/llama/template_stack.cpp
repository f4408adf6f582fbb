// The stack floor of the calling thread; see template_stack.h.
#include "llama/template_stack.h"

#include <pthread.h>

namespace karvelo::llama {

// The floor is read from the thread that runs this constructor and written to that thread's own
// variable, so the object belongs on the thread that renders.
TemplateStackLimit::TemplateStackLimit(std::size_t margin) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) {
    throw std::runtime_error("the thread's stack cannot be read");
  }
  void* lowest = nullptr;
  std::size_t size = 0;
  const int status = pthread_attr_getstack(&attr, &lowest, &size);
  pthread_attr_destroy(&attr);
  // A stack no larger than the margin would put the floor at or above its top, and each check
  // would throw.
  if (status != 0 || size <= margin) throw std::runtime_error("the thread's stack is too small");
  template_stack_floor = reinterpret_cast<std::uintptr_t>(lowest) + margin;
}

}  // namespace karvelo::llama
