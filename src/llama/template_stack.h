// The stack limit of the chat-template engine. llama.cpp's Jinja engine recurses once per
// nesting level while it parses and once per node while it renders, with no limit of its own,
// so a template that recurses (a macro calling itself) or nests deeply would overflow the
// stack. Our build of the engine calls check_template_stack() at each of those recursion
// points; it throws once the frame has come within a margin of the limit set by the
// TemplateStackLimit of the thread. Threads without a limit are not checked. Header-only: the
// engine's library includes it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace karvelo::llama {

inline thread_local std::uintptr_t template_stack_floor = 0;

// Throws std::runtime_error when the calling frame lies below the floor of this thread.
inline void check_template_stack() {
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (frame < template_stack_floor) throw std::runtime_error("the template nests too deeply");
}

// Sets the floor of the calling thread to `margin` bytes above the lowest address of its stack
// for as long as it lives. The stack grows down; the margin leaves room for the engine's error
// handling above the last check.
class TemplateStackLimit {
 public:
  explicit TemplateStackLimit(std::size_t margin);
  ~TemplateStackLimit() { template_stack_floor = 0; }
  TemplateStackLimit(const TemplateStackLimit&) = delete;
  TemplateStackLimit& operator=(const TemplateStackLimit&) = delete;
};

}  // namespace karvelo::llama
