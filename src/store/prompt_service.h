// The store operations on the table "prompt". Each statement takes the pool's connection for its
// own duration; nothing spans two statements. Safe from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/paging.h"
#include "store/pool.h"
#include "store/prompt.h"
#include "store/store_error.h"

namespace karvelo::store {

// The prompt with that id, or none; fails with a pool or "Query Error: " error.
StoreResult<std::optional<prompt::Model>> find_prompt_by_id(Pool& pool, std::int32_t id);

// One page of prompts, newest "update_time" first. A non-empty keyword keeps the prompts whose
// "title" or "content" is LIKE it (see paging.h). Refusals and failures as find_in_page.
PageResult<prompt::Model> find_prompts_in_page(Pool& pool, std::uint64_t page, std::uint64_t size,
                                               std::string_view keyword);

// Stores the form as a new prompt (the form's id is not used) and answers the row read back.
// Fails as insert does; a failed read-back leaves the row stored.
StoreResult<prompt::Model> insert_prompt(Pool& pool, const prompt::Model& form);

// Rewrites the nine columns other than "id" of prompt `id` from the form and answers the row read
// back. Fails with "Custom Error: Cannot find prompt." when no prompt has the id, else as update.
StoreResult<prompt::Model> update_prompt_by_id(Pool& pool, std::int32_t id,
                                               const prompt::Model& form);

// Deletes prompt `id`; answers the number of rows deleted. Fails with "Custom Error: Cannot find
// prompt." when no prompt has the id, or with a statement's error.
StoreResult<std::int64_t> delete_prompt_by_id(Pool& pool, std::int32_t id);

}  // namespace karvelo::store
