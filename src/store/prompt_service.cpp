// Prompt store operations over the record layer. Stateless.
#include "store/prompt_service.h"

#include "store/record_ops.h"
#include "store/service.h"

namespace karvelo::store {
namespace {

// Ties the generic record operations to the prompt entity, adding what they cannot know: the
// not-found text for update and delete, and the query description for listing. Results and errors
// pass through unchanged.
constexpr std::string_view kNotFound = "Cannot find prompt.";
constexpr std::string_view kSearched[] = {"title", "content"};

}  // namespace

StoreResult<std::optional<prompt::Model>> find_prompt_by_id(Pool& pool, std::int32_t id) {
  return find_by_key<prompt::Entity>(pool, id);
}

PageResult<prompt::Model> find_prompts_in_page(Pool& pool, std::uint64_t page, std::uint64_t size,
                                               std::string_view keyword) {
  // The two searched columns mean two placeholders: keyword "tea" binds "%tea%" twice, followed by
  // limit and offset. The final `true` selects descending order.
  const PageQuery base{prompt::Entity::kTable, column_names<prompt::Entity>(), kSearched,
                       "update_time", true};
  return find_in_page<prompt::Entity>(pool, base, page, size, keyword);
}

StoreResult<prompt::Model> insert_prompt(Pool& pool, const prompt::Model& form) {
  // The returned model is the stored row, so its id is the assigned one, not the form's.
  return insert<prompt::Entity>(pool, to_new_row<prompt::Entity>(form));
}

StoreResult<prompt::Model> update_prompt_by_id(Pool& pool, std::int32_t id,
                                               const prompt::Model& form) {
  return update_found<prompt::Entity>(pool, id, form, kNotFound);
}

StoreResult<std::int64_t> delete_prompt_by_id(Pool& pool, std::int32_t id) {
  return delete_found<prompt::Entity>(pool, id, kNotFound);
}

}  // namespace karvelo::store
