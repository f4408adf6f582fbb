// The table "chat": its record, its change set, its column description, its JSON form and its
// commands' names, texts and listing (see table.h). Plain value types and constants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/declared_form.h"
#include "store/active_value.h"
#include "store/record.h"
#include "store/table.h"

namespace karvelo::store::chat {

// One chat. The page owns every value but the id, which the database assigns.
struct Model {
  std::int32_t id = 0;
  std::string title;
  std::string model;
  std::optional<std::string> plugin;
  bool shared = false;
  bool marked = false;
  std::optional<std::string> messages;  // the message list as JSON text
  std::int64_t create_time = 0;         // milliseconds since the Unix epoch
  std::int64_t update_time = 0;
  std::int32_t status = 0;

  bool operator==(const Model&) const = default;
};

struct ActiveModel {
  ActiveValue<std::int32_t> id;
  ActiveValue<std::string> title;
  ActiveValue<std::string> model;
  ActiveValue<std::optional<std::string>> plugin;
  ActiveValue<bool> shared;
  ActiveValue<bool> marked;
  ActiveValue<std::optional<std::string>> messages;
  ActiveValue<std::int64_t> create_time;
  ActiveValue<std::int64_t> update_time;
  ActiveValue<std::int32_t> status;

  bool operator==(const ActiveModel&) const = default;
};

// A listed chat leaves its messages out; the keyword searches the messages and the model.
inline constexpr std::string_view kUnlisted[] = {"messages"};
inline constexpr std::string_view kSearched[] = {"messages", "model"};

struct Entity {
  using Model = chat::Model;
  using ActiveModel = chat::ActiveModel;
  static constexpr std::string_view kTable = "chat";
  static constexpr std::tuple kColumns{
      Column{"id", &Model::id, &ActiveModel::id},
      Column{"title", &Model::title, &ActiveModel::title},
      Column{"model", &Model::model, &ActiveModel::model},
      Column{"plugin", &Model::plugin, &ActiveModel::plugin},
      Column{"shared", &Model::shared, &ActiveModel::shared},
      Column{"marked", &Model::marked, &ActiveModel::marked},
      Column{"messages", &Model::messages, &ActiveModel::messages},
      Column{"create_time", &Model::create_time, &ActiveModel::create_time},
      Column{"update_time", &Model::update_time, &ActiveModel::update_time},
      Column{"status", &Model::status, &ActiveModel::status},
  };
  static constexpr CommandNames kCommands{"get_chat", "list_chats", "create_chat", "update_chat",
                                          "delete_chat"};
  static constexpr CommandTexts kTexts{
      .not_found = "Cannot find chat.",
      .created = "Created chat successfully!",
      .updated = "Chat succcessfully updated",
      .deleted = "Chat succcessfully deleted",
      .not_inserted = "could not insert chat",
      .not_deleted = "could not delete chat",
      .not_listed = "Cannot find chats in page",
      .not_read = "Cannot find chat in page",
  };
  static constexpr Listing kListing{kUnlisted, kSearched, "update_time", true};
  static constexpr bool kCreateAnswersRecord = true;
};

// Read from an object (keys in any order, undeclared keys skipped, "plugin" and "messages" absent
// or null as none) or from an array of the ten values in this order; written as the object.
constexpr auto json_record(json::For<Model>) { return json_record_of<Entity>("Model"); }

}  // namespace karvelo::store::chat
