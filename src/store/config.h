// The table "config": key-value entries, their change set, column description, JSON form and
// their commands' names, texts and listing (see table.h). Plain values and constants.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/declared_form.h"
#include "store/active_value.h"
#include "store/record.h"
#include "store/table.h"

namespace karvelo::store::config {

// One entry; the caller gives the key, compared byte for byte.
struct Model {
  std::string id;
  std::string value;

  bool operator==(const Model&) const = default;
};

struct ActiveModel {
  ActiveValue<std::string> id;
  ActiveValue<std::string> value;

  bool operator==(const ActiveModel&) const = default;
};

struct Entity {
  using Model = config::Model;
  using ActiveModel = config::ActiveModel;
  static constexpr std::string_view kTable = "config";
  static constexpr std::tuple kColumns{
      Column{"id", &Model::id, &ActiveModel::id},
      Column{"value", &Model::value, &ActiveModel::value},
  };
  static constexpr CommandNames kCommands{"get_config", "list_configs", "create_config",
                                          "update_config", "delete_config"};
  static constexpr CommandTexts kTexts{
      .not_found = "Cannot find config.",
      .created = "Config succcessfully added",
      .updated = "Config succcessfully updated",
      .deleted = "Config succcessfully deleted",
      .not_inserted = "could not insert config",
      .not_deleted = "could not delete config",
      .not_listed = "Cannot find configs in page",
      .not_read = "Cannot find configs in page",
  };
  // Every entry listed, in ascending byte order of the keys; a keyword is ignored.
  static constexpr Listing kListing{{}, {}, "id", false};
  static constexpr bool kCreateAnswersRecord = false;
};

// Both keys required and strings; read from an object or from the array [id, value].
constexpr auto json_record(json::For<Model>) { return json_record_of<Entity>("Model"); }

}  // namespace karvelo::store::config
