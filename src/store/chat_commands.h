// The bodies of the chat commands: what each answers once its arguments are read. The command
// layer writes the answers as JSON. Safe from any number of threads (see chat_service.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/chat.h"
#include "store/paging.h"
#include "store/pool.h"
#include "store/replies.h"

namespace karvelo::store {

inline constexpr std::string_view kChatCreated = "Created chat successfully!";
inline constexpr std::string_view kChatUpdated = "Chat succcessfully updated";
inline constexpr std::string_view kChatDeleted = "Chat succcessfully deleted";
inline constexpr std::string_view kChatNotInserted = "could not insert chat";
inline constexpr std::string_view kChatNotDeleted = "could not delete chat";
inline constexpr std::string_view kChatsNotListed = "Cannot find chats in page";
inline constexpr std::string_view kChatNotRead = "Cannot find chat in page";

// `create_chat`: stores the form as a new chat and prints "result: " + the stored row's change
// set. Answers "success", kChatCreated and the stored chat with its new id; any failure rejects
// with kChatNotInserted (a row stored before a failed read-back stays stored).
CommandResult<CommandResponse<chat::Model>> create_chat(Pool& pool, const chat::Model& form);

// `update_chat`: answers "success", kChatUpdated and the stored chat, or "error",
// "Failed to update: " + the store error's text and no data. Never rejects.
CommandResponse<chat::Model> update_chat(Pool& pool, std::int32_t id, const chat::Model& form);

// `delete_chat`: answers "success", kChatDeleted, no data; rejects with kChatNotDeleted when no
// chat has the id or a statement fails.
CommandResult<TextResponse> delete_chat(Pool& pool, std::int32_t id);

// `list_chats`: prints "num_pages: N" and answers the page's chats, each without messages.
// Rejects with "page_size should not be zero", kPageOutOfRange or kChatsNotListed.
CommandResult<std::vector<chat::Model>> list_chats(Pool& pool, const Params& params);

// `get_chat`: the chat, or none when no chat has the id; rejects with kChatNotRead when the
// lookup fails.
CommandResult<std::optional<chat::Model>> get_chat(Pool& pool, std::int32_t id);

}  // namespace karvelo::store
