// Prompt command bodies over the prompt store operations. Stateless.
#include "store/prompt_commands.h"

#include <string>

#include "store/prompt_service.h"
#include "store/replies.h"

namespace karvelo::store {

// Turns results of the prompt store operations into command answers. Create, delete and get
// replace a store error with a fixed refusal text, while update and list hand the whole result to
// a shared reply helper.
CommandResult<TextResponse> create_prompt(Pool& pool, const prompt::Model& form) {
  auto stored = insert_prompt(pool, form);
  if (!stored) return StoreError::refused(kPromptNotInserted);
  return done_response(kPromptCreated);
}

CommandResponse<prompt::Model> update_prompt(Pool& pool, std::int32_t id,
                                             const prompt::Model& form) {
  return update_response(update_prompt_by_id(pool, id, form), kPromptUpdated);
}

CommandResult<TextResponse> delete_prompt(Pool& pool, std::int32_t id) {
  auto deleted = delete_prompt_by_id(pool, id);
  if (!deleted) return StoreError::refused(kPromptNotDeleted);
  return done_response(kPromptDeleted);
}

CommandResult<std::vector<prompt::Model>> list_prompts(Pool& pool, const Params& params) {
  auto [page, size] = page_and_size(params);
  // The string made by value_or lives until the end of this full expression, so the view passed
  // down stays valid throughout the query.
  return page_reply(find_prompts_in_page(pool, page, size, params.keyword.value_or("")),
                    kPromptsNotListed);
}

CommandResult<std::optional<prompt::Model>> get_prompt(Pool& pool, std::int32_t id) {
  auto found = find_prompt_by_id(pool, id);
  // An unknown id is not a failure here: it arrives as a successful result holding an empty
  // optional and is passed on.
  if (!found) return StoreError::refused(kPromptsNotListed);
  return std::move(found).value();
}

}  // namespace karvelo::store
