// A string literal of a chat template, and the text between its tags: the template's own text
// (marked_text.h). Our build of the engine's parser makes these in place of its plain string
// literals; they run inside its library.
#pragma once

#include <jinja/runtime.h>

#include <string>

#include "llama/marked_text.h"

namespace karvelo::llama {

struct TemplateLiteral final : jinja::string_literal {
  explicit TemplateLiteral(const std::string& text) : jinja::string_literal(text) {}
  jinja::value execute_impl(jinja::context&) override {
    return jinja::mk_val<jinja::value_string>(template_text(val));
  }
};

}  // namespace karvelo::llama
