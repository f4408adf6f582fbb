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
// spans of its text that the messages' contents wrote, byte for byte, through every operation
// of the engine that builds a string (an operation that cannot tell marks all the bytes that
// could be a content's). A role of the page's ("system", "user", "assistant") is the template's
// own text, as are its literals, "eos_token" and "bos_token"; any other role is read as a
// content. The render runs within a budget of work and memory (template_budget.h), the work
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
