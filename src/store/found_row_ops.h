// The lookup-then-write operations the three tables share: update or delete the row found by
// its key, failing with the table's own "Cannot find ..." text when there is none. Two or three
// statements, each on its own lease: a row deleted in between shows as "None of the records are
// updated" (update) or as a delete of no row (delete). Safe from any number of threads.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/pool.h"
#include "store/record.h"
#include "store/record_ops.h"
#include "store/store_error.h"

namespace karvelo::store {

// Looks the row up by `key`; none gives the custom error `not_found`. Then writes every non-key
// column from `form` (the form's key is not used) and reads the row back. Fails as
// find_by_key and update do.
template <Entity E>
StoreResult<typename E::Model> update_found(Pool& pool, const KeyOf<E>& key,
                                            const typename E::Model& form,
                                            std::string_view not_found) {
  auto found = find_by_key<E>(pool, key);
  if (!found) return std::move(found).error();
  if (!found.value()) return StoreError::custom(not_found);
  typename E::ActiveModel change = to_new_row<E>(form);
  const auto& key_column = std::get<0>(E::kColumns);
  change.*key_column.active = ActiveValue<KeyOf<E>>::unchanged((*found.value()).*key_column.field);
  return update<E>(pool, change);
}

// Looks the row up by `key`; none gives the custom error `not_found`. Then deletes it and
// answers the number of rows the DELETE removed (0 when it vanished in between).
template <Entity E>
StoreResult<std::int64_t> delete_found(Pool& pool, const KeyOf<E>& key,
                                       std::string_view not_found) {
  auto found = find_by_key<E>(pool, key);
  if (!found) return std::move(found).error();
  if (!found.value()) return StoreError::custom(not_found);
  return delete_by_key<E>(pool, (*found.value()).*std::get<0>(E::kColumns).field);
}

}  // namespace karvelo::store
