// Configuration store operations over the record layer. Stateless.
#include "store/config_service.h"

#include <string>

#include "store/record_ops.h"
#include "store/service.h"

namespace karvelo::store {
namespace {

// Maps the config table onto the generic record operations. Keys arrive as views and are copied
// into strings, the key column's own type, before each call. Update and delete share this text for
// a key that no entry has.
constexpr std::string_view kNotFound = "Cannot find config.";

}  // namespace

StoreResult<std::optional<config::Model>> find_config_by_id(Pool& pool, std::string_view key) {
  return find_by_key<config::Entity>(pool, std::string(key));
}

PageResult<config::Model> find_configs_in_page(Pool& pool, std::uint64_t page, std::uint64_t size) {
  // No searched columns, matching the empty keyword below; false asks for ascending keys.
  const PageQuery base{config::Entity::kTable, column_names<config::Entity>(), {}, "id", false};
  return find_in_page<config::Entity>(pool, base, page, size, {});
}

StoreResult<void> insert_config(Pool& pool, std::string_view key, std::string_view value) {
  config::ActiveModel entry;
  // The caller chooses the key, so it is marked Set like the value; left NotSet, it would carry no
  // value to insert.
  entry.id = ActiveValue<std::string>::set(std::string(key));
  entry.value = ActiveValue<std::string>::set(std::string(value));
  auto inserted = insert_row<config::Entity>(pool, entry);
  if (!inserted) return std::move(inserted).error();
  return {};
}

StoreResult<config::Model> update_config_by_id(Pool& pool, std::string_view key,
                                               const config::Model& form) {
  return update_found<config::Entity>(pool, std::string(key), form, kNotFound);
}

StoreResult<void> delete_config_by_id(Pool& pool, std::string_view key) {
  auto deleted = delete_found<config::Entity>(pool, std::string(key), kNotFound);
  // The row count is dropped: an entry that vanishes between lookup and DELETE gives 0 and still
  // counts as success.
  if (!deleted) return std::move(deleted).error();
  return {};
}

}  // namespace karvelo::store
