// The template render's test settings; see template_test_seams.h.
#include "llama/template_test_seams.h"

namespace karvelo::llama {

TemplateTestSeams template_test_seams(const app::ManagedState& state) {
  const auto registered = state.get<TemplateTestSeams>();
  return registered ? *registered : TemplateTestSeams{};
}

}  // namespace karvelo::llama
