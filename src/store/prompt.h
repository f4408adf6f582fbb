// The table "prompt": its record, its change set, its column description, its JSON form and its
// commands' names, texts and listing (see table.h). Plain value types and constants.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "json/declared_form.h"
#include "store/active_value.h"
#include "store/record.h"
#include "store/table.h"

namespace karvelo::store::prompt {

// One prompt of the library. The page owns every value but the id, which the database assigns.
struct Model {
  std::int32_t id = 0;
  std::string title;
  std::string role;
  std::string content;
  std::int32_t order = 0;
  std::string icon;
  bool top = false;
  bool enable = false;
  std::int64_t create_time = 0;  // milliseconds since the Unix epoch
  std::int64_t update_time = 0;

  bool operator==(const Model&) const = default;
};

struct ActiveModel {
  ActiveValue<std::int32_t> id;
  ActiveValue<std::string> title;
  ActiveValue<std::string> role;
  ActiveValue<std::string> content;
  ActiveValue<std::int32_t> order;
  ActiveValue<std::string> icon;
  ActiveValue<bool> top;
  ActiveValue<bool> enable;
  ActiveValue<std::int64_t> create_time;
  ActiveValue<std::int64_t> update_time;

  bool operator==(const ActiveModel&) const = default;
};

// A listed prompt is whole; the keyword searches the title and the content.
inline constexpr std::string_view kSearched[] = {"title", "content"};

struct Entity {
  using Model = prompt::Model;
  using ActiveModel = prompt::ActiveModel;
  static constexpr std::string_view kTable = "prompt";
  static constexpr std::tuple kColumns{
      Column{"id", &Model::id, &ActiveModel::id},
      Column{"title", &Model::title, &ActiveModel::title},
      Column{"role", &Model::role, &ActiveModel::role},
      Column{"content", &Model::content, &ActiveModel::content},
      Column{"order", &Model::order, &ActiveModel::order},
      Column{"icon", &Model::icon, &ActiveModel::icon},
      Column{"top", &Model::top, &ActiveModel::top},
      Column{"enable", &Model::enable, &ActiveModel::enable},
      Column{"create_time", &Model::create_time, &ActiveModel::create_time},
      Column{"update_time", &Model::update_time, &ActiveModel::update_time},
  };
  static constexpr CommandNames kCommands{"get_prompt", "list_prompts", "create_prompt",
                                          "update_prompt", "delete_prompt"};
  static constexpr CommandTexts kTexts{
      .not_found = "Cannot find prompt.",
      .created = "Prompt succcessfully added",
      .updated = "Prompt succcessfully updated",
      .deleted = "Prompt succcessfully deleted",
      .not_inserted = "could not insert prompt",
      .not_deleted = "could not delete prompt",
      .not_listed = "Cannot find prompts in page",
      .not_read = "Cannot find prompts in page",
  };
  static constexpr Listing kListing{{}, kSearched, "update_time", true};
  static constexpr bool kCreateAnswersRecord = false;
};

// Every key required, none null; read from an object or from an array of the ten values in this
// order, written as the object.
constexpr auto json_record(json::For<Model>) { return json_record_of<Entity>("Model"); }

}  // namespace karvelo::store::prompt
