// The table "prompt": its record, its change set and its column description. Plain value types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "store/active_value.h"
#include "store/record.h"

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
};

}  // namespace karvelo::store::prompt
