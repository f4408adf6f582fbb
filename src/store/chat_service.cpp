// Chat store operations over the record layer. Stateless.
#include "store/chat_service.h"

#include "store/record_ops.h"
#include "store/service.h"

namespace karvelo::store {
namespace {

// Binds the generic record operations to the chat table. Update and delete look the row up first,
// so an unknown id fails with kNotFound before anything is written.
constexpr std::string_view kNotFound = "Cannot find chat.";
// Leaves out "messages", which kSearched includes, so a chat can match a keyword on text its
// listed record does not carry.
constexpr std::string_view kListed[] = {"id",     "title",       "model",       "plugin", "shared",
                                        "marked", "create_time", "update_time", "status"};
constexpr std::string_view kSearched[] = {"messages", "model"};

}  // namespace

StoreResult<std::optional<chat::Model>> find_chat_by_id(Pool& pool, std::int32_t id) {
  return find_by_key<chat::Entity>(pool, id);
}

PageResult<chat::Model> find_chats_in_page(Pool& pool, std::uint64_t page, std::uint64_t size,
                                           std::string_view keyword) {
  const PageQuery base{chat::Entity::kTable, kListed, kSearched, "update_time", true};
  return find_in_page<chat::Entity>(pool, base, page, size, keyword);
}

StoreResult<chat::ActiveModel> insert_chat(Pool& pool, const chat::Model& form) {
  // The form's id is not used: a form carrying id 7 adds a row instead of overwriting chat 7.
  return save<chat::Entity>(pool, to_new_row<chat::Entity>(form));
}

StoreResult<chat::Model> update_chat_by_id(Pool& pool, std::int32_t id, const chat::Model& form) {
  // The argument picks the row, so a form with id 9 sent for chat 4 rewrites chat 4.
  return update_found<chat::Entity>(pool, id, form, kNotFound);
}

StoreResult<std::int64_t> delete_chat_by_id(Pool& pool, std::int32_t id) {
  return delete_found<chat::Entity>(pool, id, kNotFound);
}

}  // namespace karvelo::store
