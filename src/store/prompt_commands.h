// The bodies of the prompt commands: what each answers once its arguments are read. The command
// layer writes the answers as JSON. Safe from any number of threads (see prompt_service.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/paging.h"
#include "store/pool.h"
#include "store/prompt.h"
#include "store/replies.h"

namespace karvelo::store {

inline constexpr std::string_view kPromptCreated = "Prompt succcessfully added";
inline constexpr std::string_view kPromptUpdated = "Prompt succcessfully updated";
inline constexpr std::string_view kPromptDeleted = "Prompt succcessfully deleted";
inline constexpr std::string_view kPromptNotInserted = "could not insert prompt";
inline constexpr std::string_view kPromptNotDeleted = "could not delete prompt";
inline constexpr std::string_view kPromptsNotListed = "Cannot find prompts in page";

// `create_prompt`: answers "success", kPromptCreated, no data (the new id is not answered);
// any failure rejects with kPromptNotInserted.
CommandResult<TextResponse> create_prompt(Pool& pool, const prompt::Model& form);

// `update_prompt`: answers "success", kPromptUpdated and the stored prompt, or "error",
// "Failed to update: " + the store error's text and no data. Never rejects.
CommandResponse<prompt::Model> update_prompt(Pool& pool, std::int32_t id,
                                             const prompt::Model& form);

// `delete_prompt`: answers "success", kPromptDeleted, no data; rejects with kPromptNotDeleted
// when no prompt has the id or a statement fails.
CommandResult<TextResponse> delete_prompt(Pool& pool, std::int32_t id);

// `list_prompts`: prints "num_pages: N" and answers the page's prompts. Rejects with
// "page_size should not be zero", kPageOutOfRange or kPromptsNotListed.
CommandResult<std::vector<prompt::Model>> list_prompts(Pool& pool, const Params& params);

// `get_prompt`: the prompt, or none; rejects with kPromptsNotListed when the lookup fails.
CommandResult<std::optional<prompt::Model>> get_prompt(Pool& pool, std::int32_t id);

}  // namespace karvelo::store
