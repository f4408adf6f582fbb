// Template choice and rendering over common/jinja; see chat_prompt.h.
#include "llama/chat_prompt.h"

#include <jinja/lexer.h>
#include <jinja/parser.h>
#include <jinja/runtime.h>
#include <jinja/value.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "app/large_stack_thread.h"
#include "json/utf8.h"
#include "llama/failure.h"
#include "llama/marked_text.h"
#include "llama/template_budget.h"
#include "llama/template_stack.h"
#include "text/decimal.h"

namespace karvelo::llama {
namespace {

// The stack the engine renders on; it is reserved, and only the pages used are backed.
constexpr std::size_t kRenderStackBytes = std::size_t{64} << 20;

// A text of the template's own (marked_text.h), as its literals are.
jinja::value template_value(const std::string& text) {
  return jinja::mk_val<jinja::value_string>(template_text(text));
}

// A message's content: unmarked, like every string that is not the template's own.
jinja::value content_value(const std::string& text) {
  return jinja::mk_val<jinja::value_string>(text);
}

// The roles the page sends. The template writes them as its own text (say "<|" + role + "|>",
// which is a control token only when every byte of it is the template's); any other role is
// read as a content.
bool is_known_role(std::string_view role) {
  return role == "system" || role == "user" || role == "assistant";
}

jinja::value messages_value(const std::vector<models::ModelMessage>& messages) {
  auto list = jinja::mk_val<jinja::value_array>();
  for (const auto& message : messages) {
    auto map = jinja::mk_val<jinja::value_object>();
    map->insert("role", is_known_role(message.role) ? template_value(message.role)
                                                    : content_value(message.role));
    map->insert("content", content_value(message.content));
    list->push_back(std::move(map));
  }
  return list;
}

// What one render may spend: a base far beyond what any chat template needs for a few
// messages, and a share per message (the largest of llama.cpp's own templates takes some 23,000
// units and 2.5 MB per message), up to a ceiling: within seconds and a few hundred megabytes.
constexpr TemplateLimits kBaseLimits{
    .work = 20'000'000,
    .live_bytes = std::uint64_t{256} << 20,
    .made_bytes = std::uint64_t{4} << 30,
};
constexpr std::uint64_t kWorkPerMessage = 50'000;
constexpr std::uint64_t kMadeBytesPerMessage = std::uint64_t{5} << 20;
constexpr std::uint64_t kCeilingFactor = 10;

TemplateLimits limits_for(std::size_t messages) {
  const auto scaled = [messages](std::uint64_t base, std::uint64_t per_message) {
    const std::uint64_t ceiling = base * kCeilingFactor;
    if (messages >= ceiling / per_message) return ceiling;
    return std::min(ceiling, base + per_message * messages);
  };
  return {scaled(kBaseLimits.work, kWorkPerMessage), kBaseLimits.live_bytes,
          scaled(kBaseLimits.made_bytes, kMadeBytesPerMessage)};
}

std::string passed_text(TemplateSpending::Passed passed, const TemplateLimits& limits) {
  switch (passed) {
    case TemplateSpending::Passed::kWork:
      return "the template takes more than " + text::decimal(limits.work) + " steps";
    case TemplateSpending::Passed::kLiveBytes:
      return "the template holds more than " + text::decimal(limits.live_bytes >> 20) + " MiB";
    case TemplateSpending::Passed::kMadeBytes:
      return "the template makes more than " + text::decimal(limits.made_bytes >> 20) + " MiB";
    case TemplateSpending::Passed::kNone:
    case TemplateSpending::Passed::kStopped:
      break;
  }
  return "the template passed its budget";
}

// The rendered parts joined, with the spans of the ones that are not the template's own.
PromptText prompt_of(const jinja::string& rendered) {
  PromptText prompt;
  prompt.text.reserve(rendered.length());
  for (const jinja::string_part& part : rendered.parts) {
    const std::size_t start = prompt.text.size();
    prompt.text += part.val;
    if (is_template_text(part) || part.val.empty()) continue;
    if (!prompt.from_messages.empty() && prompt.from_messages.back().end == start) {
      prompt.from_messages.back().end = prompt.text.size();
    } else {
      prompt.from_messages.push_back({start, prompt.text.size()});
    }
  }
  return prompt;
}

}  // namespace

std::string choose_template(const models::Info& info, const llama_model* model) {
  if (!info.template_.empty()) return info.template_;
  std::vector<char> buffer(kTemplateBufferBytes);
  const int32_t length =
      llama_model_meta_val_str(model, "tokenizer.chat_template", buffer.data(), buffer.size());
  if (length < 0) throw Failure("the model has no chat template");
  std::string value(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
  if (value.size() < static_cast<std::size_t>(length)) {
    throw Failure("the model's chat template does not fit");
  }
  if (json::find_utf8_fault(value)) throw Failure("the model's chat template is not UTF-8");
  return value;
}

std::optional<PromptText> render_chat_prompt(std::string_view name,
                                             const std::string& chat_template,
                                             const std::vector<models::ModelMessage>& messages,
                                             const std::string& eos_token,
                                             const std::string& bos_token,
                                             const std::function<bool()>& stopped,
                                             const TemplateTestSeams& seams) {
  // The engine recurses as deep as the template nests: it runs on a stack of its own, and
  // fails (instead of overflowing it) once a quarter of that stack is used. Everything it does
  // there is counted against the budget.
  PromptText prompt;
  std::optional<std::string> failure;
  TemplateSpending::Passed passed = TemplateSpending::Passed::kNone;
  TemplateLimits limits = limits_for(messages.size());
  if (seams.work != 0) limits.work = seams.work;
  const app::LargeStackRun run = app::run_on_large_stack("chat-template", kRenderStackBytes, [&] {
    const TemplateStackLimit limit(kRenderStackBytes - kRenderStackBytes / 4);
    TemplateBudget budget(limits, stopped);
    try {
      // The engine's state lives inside the try, so that it is freed under the budget.
      PromptText rendered;
      {
        jinja::lexer lexer;
        const jinja::lexer_result lexed = lexer.tokenize(chat_template);
        const jinja::program program = jinja::parse_from_tokens(lexed);
        jinja::context context(chat_template);
        context.set_val("messages", messages_value(messages));
        context.set_val("add_generation_prompt", jinja::mk_val<jinja::value_bool>(true));
        context.set_val("eos_token", template_value(eos_token));
        context.set_val("bos_token", template_value(bos_token));
        jinja::runtime runtime(context);
        const jinja::value results = runtime.execute(program);
        rendered = prompt_of(jinja::runtime::gather_string_parts(results)->val_str);
      }
      budget.end();
      prompt = std::move(rendered);
    } catch (const std::exception& error) {
      // Nothing may be allocated under a passed budget: end it before the text is copied.
      budget.end();
      passed = budget.passed();
      if (passed == TemplateSpending::Passed::kNone) failure = error.what();
    }
  });
  if (run == app::LargeStackRun::kNotStarted) failure = "no thread to render it on";
  if (run == app::LargeStackRun::kEndedAbnormally) failure = "rendering ended abnormally";
  if (passed == TemplateSpending::Passed::kStopped) return std::nullopt;
  if (passed != TemplateSpending::Passed::kNone) failure = passed_text(passed, limits);
  if (failure) throw Failure("template " + std::string(name) + ": " + *failure);
  return prompt;
}

}  // namespace karvelo::llama
