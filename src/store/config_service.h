// The store operations on the table "config". Each statement takes the pool's connection for its
// own duration; nothing spans two statements. Safe from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/config.h"
#include "store/paging.h"
#include "store/pool.h"
#include "store/store_error.h"

namespace karvelo::store {

// The entry with that key (compared byte for byte), or none; fails with a pool or "Query Error: "
// error.
StoreResult<std::optional<config::Model>> find_config_by_id(Pool& pool, std::string_view key);

// One page of entries in ascending byte order of their keys; never filtered.
PageResult<config::Model> find_configs_in_page(Pool& pool, std::uint64_t page, std::uint64_t size);

// INSERT INTO config (id, value); the entry is not read back. Fails with "Execution Error: ..."
// when the key exists (nothing changes) or the statement is refused, or with a pool error.
StoreResult<void> insert_config(Pool& pool, std::string_view key, std::string_view value);

// Sets the value of entry `key` from the form (the form's key is not used; no key ever changes)
// and answers the entry read back. Fails with "Custom Error: Cannot find config." when no entry
// has the key, else as update.
StoreResult<config::Model> update_config_by_id(Pool& pool, std::string_view key,
                                               const config::Model& form);

// Deletes entry `key`. Fails with "Custom Error: Cannot find config." when no entry has the key,
// or with a statement's error.
StoreResult<void> delete_config_by_id(Pool& pool, std::string_view key);

}  // namespace karvelo::store
