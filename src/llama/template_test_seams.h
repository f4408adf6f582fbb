// What only tests set about the render of a chat template: a work budget in place of the one the
// messages give, so that a test sees a template pass its budget after a few thousand steps, with
// the text it has at any budget. The executable takes it from a command-line option that only the
// tests pass and registers it in the application's managed state at start; nothing reads it from
// the environment, a ".env" file or the page.
#pragma once

#include <cstdint>

#include "app/managed_state.h"

namespace karvelo::llama {

struct TemplateTestSeams {
  std::uint64_t work = 0;  // 0: the work budget the messages give
};

// The seams registered in `state`, or none (the budget the messages give).
TemplateTestSeams template_test_seams(const app::ManagedState& state);

}  // namespace karvelo::llama
