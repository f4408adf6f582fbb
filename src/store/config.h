// The table "config": key-value entries, their change set, column description and JSON form.
// Plain values.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/record.h"
#include "store/active_value.h"
#include "store/record.h"

namespace karvelo::store::config {

// One entry; the caller gives the key, compared byte for byte.
struct Model {
  std::string id;
  std::string value;

  bool operator==(const Model&) const = default;
};

// Both keys required and strings; read from an object or from the array [id, value].
constexpr auto json_record(json::For<Model>) {
  return json::record("Model", json::required("id", &Model::id),
                      json::required("value", &Model::value));
}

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
};

}  // namespace karvelo::store::config
