// The chat prompt: which template a generation uses, and the rendering of the messages with
// llama.cpp's Jinja engine (trim_blocks and lstrip_blocks on, a single trailing newline of
// the template dropped, no auto-escaping). Each call builds its own engine state and renders
// on a short-lived thread with a large stack; safe from any thread.
#pragma once

#include <llama.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llama/prompt_text.h"
#include "llama/template_test_seams.h"
#include "models/info.h"
#include "models/model_args.h"

namespace karvelo::llama {

// The metadata buffer of the template choice: a longer template is refused.
inline constexpr std::size_t kTemplateBufferBytes = 1'232'896;

// The record's "template" when it is not empty, else the model's "tokenizer.chat_template".
// Throws Failure when the model has none, or it does not fit the buffer or is not UTF-8.
std::string choose_template(const models::Info& info, const llama_model* model);

// The template rendered over exactly four variables: "messages" (one map with "role" and
// "content" per message, in order), "add_generation_prompt" (true), "eos_token" and
// "bos_token". Message texts are inserted as they are, never evaluated, and the prompt names the
// spans of its text that are not the template's own (marked_text.h): the template's own are
// its literals and raw text, "eos_token", "bos_token" and a role of the page's ("system",
// "user", "assistant"), copied byte for byte by the operations that copy bytes; everything
// else (the contents, any other role, numbers, what an operation writes) is read as a
// content's. The render runs within a budget of work and memory (template_budget.h), the work
// budget the one `seams` sets when it sets one, and polls `stopped`; it answers nullopt when
// `stopped` answered true. Throws Failure, its text naming `name`, when the engine rejects the
// template or rendering fails (an exception raised by the template, an unknown function or
// filter, a type error, a template that recurses or nests too deeply for the render stack, one
// that takes more work or memory than its budget).
std::optional<PromptText> render_chat_prompt(std::string_view name,
                                             const std::string& chat_template,
                                             const std::vector<models::ModelMessage>& messages,
                                             const std::string& eos_token,
                                             const std::string& bos_token,
                                             const std::function<bool()>& stopped = {},
                                             const TemplateTestSeams& seams = {});

}  // namespace karvelo::llama
