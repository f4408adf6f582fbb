// Chat command bodies over the chat store operations. Stateless.
#include "store/chat_commands.h"

#include <string>

#include "app/console.h"
#include "store/chat_service.h"
#include "store/record.h"
#include "store/replies.h"

namespace karvelo::store {

// Each body makes one call to a chat store operation and turns the outcome into an answer for the
// page. Create, delete and get replace the store's error text with a fixed one, while update_chat
// hands its whole result to update_response, which answers a failure as an envelope.
CommandResult<CommandResponse<chat::Model>> create_chat(Pool& pool, const chat::Model& form) {
  auto stored = insert_chat(pool, form);
  if (!stored) return StoreError::refused(kChatNotInserted);
  auto chat = to_model<chat::Entity>(stored.value());
  if (!chat) return StoreError::refused(kChatNotInserted);
  // Reached only once the stored row converts to a record, so a rejected create prints no result
  // line.
  app::print_line("result: " + print_active_model<chat::Entity>(stored.value()));
  return CommandResponse<chat::Model>::success(std::string(kChatCreated), std::move(chat).value());
}

CommandResponse<chat::Model> update_chat(Pool& pool, std::int32_t id, const chat::Model& form) {
  return update_response(update_chat_by_id(pool, id, form), kChatUpdated);
}

CommandResult<TextResponse> delete_chat(Pool& pool, std::int32_t id) {
  auto deleted = delete_chat_by_id(pool, id);
  if (!deleted) return StoreError::refused(kChatNotDeleted);
  return done_response(kChatDeleted);
}

CommandResult<std::vector<chat::Model>> list_chats(Pool& pool, const Params& params) {
  auto [page, size] = page_and_size(params);
  // An absent keyword becomes an empty one, which filters nothing.
  return page_reply(find_chats_in_page(pool, page, size, params.keyword.value_or("")),
                    kChatsNotListed);
}

CommandResult<std::optional<chat::Model>> get_chat(Pool& pool, std::int32_t id) {
  auto found = find_chat_by_id(pool, id);
  // Only a failed lookup rejects; an unknown id arrives as an empty optional and passes through.
  if (!found) return StoreError::refused(kChatNotRead);
  return std::move(found).value();
}

}  // namespace karvelo::store
