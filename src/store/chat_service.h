// The store operations on the table "chat". Each statement takes the pool's connection for its
// own duration; nothing spans two statements. Safe from any number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/chat.h"
#include "store/paging.h"
#include "store/pool.h"
#include "store/store_error.h"

namespace karvelo::store {

// The chat with that id, or none; fails with a pool or "Query Error: " error.
StoreResult<std::optional<chat::Model>> find_chat_by_id(Pool& pool, std::int32_t id);

// One page of chats, newest "update_time" first, without "messages" (every record's messages is
// absent). A non-empty keyword keeps the chats whose "messages" or "model" is LIKE it (see
// paging.h). Refusals and failures as find_in_page.
PageResult<chat::Model> find_chats_in_page(Pool& pool, std::uint64_t page, std::uint64_t size,
                                           std::string_view keyword);

// Stores the form as a new chat (the form's id is not used) and answers the row read back, every
// column Unchanged. Fails as insert does; a failed read-back leaves the row stored.
StoreResult<chat::ActiveModel> insert_chat(Pool& pool, const chat::Model& form);

// Rewrites the nine columns other than "id" of chat `id` from the form and answers the row read
// back. Fails with "Custom Error: Cannot find chat." when no chat has the id, else as update.
StoreResult<chat::Model> update_chat_by_id(Pool& pool, std::int32_t id, const chat::Model& form);

// Deletes chat `id`; answers the number of rows deleted. Fails with "Custom Error: Cannot find
// chat." when no chat has the id, or with a statement's error.
StoreResult<std::int64_t> delete_chat_by_id(Pool& pool, std::int32_t id);

}  // namespace karvelo::store
