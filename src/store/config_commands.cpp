// Configuration command bodies over the configuration store operations. Stateless.
#include "store/config_commands.h"

#include <string>

#include "store/config_service.h"
#include "store/replies.h"

namespace karvelo::store {

// Each body runs one configuration store operation and maps its outcome to an answer. Create and
// delete carry no data, update passes success and failure alike to update_response, and the reads
// return stored entries. A rejected create gives one text for every cause, so the page cannot tell
// a duplicate key from a failed statement.
CommandResult<TextResponse> create_config(Pool& pool, const config::Model& form) {
  auto stored = insert_config(pool, form.id, form.value);
  if (!stored) return StoreError::refused(kConfigNotInserted);
  return done_response(kConfigCreated);
}

CommandResponse<config::Model> update_config(Pool& pool, std::string_view id,
                                             const config::Model& form) {
  return update_response(update_config_by_id(pool, id, form), kConfigUpdated);
}

CommandResult<TextResponse> delete_config(Pool& pool, std::string_view id) {
  auto deleted = delete_config_by_id(pool, id);
  if (!deleted) return StoreError::refused(kConfigNotDeleted);
  return done_response(kConfigDeleted);
}

CommandResult<std::vector<config::Model>> list_configs(Pool& pool, const Params& params) {
  auto [page, size] = page_and_size(params);
  // params.keyword is not passed on; only the page and size reach the store.
  return page_reply(find_configs_in_page(pool, page, size), kConfigsNotListed);
}

CommandResult<std::optional<config::Model>> get_config(Pool& pool, std::string_view id) {
  auto found = find_config_by_id(pool, id);
  // A key without an entry is no failure here and goes on as an empty optional.
  if (!found) return StoreError::refused(kConfigsNotListed);
  return std::move(found).value();
}

}  // namespace karvelo::store
