// A table's traits beyond its record: what its five commands are called, the texts they answer
// and how its list command pages it. Each table declares them as constant data beside its
// columns (chat.h, prompt.h, config.h); table_commands.h builds the commands from them. Plain
// constants, safe from any thread.
#pragma once

#include <algorithm>
#include <concepts>
#include <span>
#include <string_view>
#include <vector>

#include "store/paging.h"
#include "store/record.h"
#include "store/record_ops.h"

namespace karvelo::store {

// The names of the table's commands on the command channel.
struct CommandNames {
  std::string_view get;
  std::string_view list;
  std::string_view create;
  std::string_view update;
  std::string_view remove;
};

// The fixed texts of the table's commands.
struct CommandTexts {
  std::string_view not_found;     // after "Custom Error: " when update or delete finds no row
  std::string_view created;       // create's success message
  std::string_view updated;       // update's success message
  std::string_view deleted;       // delete's success message
  std::string_view not_inserted;  // create's refusal
  std::string_view not_deleted;   // delete's refusal
  std::string_view not_listed;    // list's refusal when a statement fails
  std::string_view not_read;      // get's refusal when the lookup fails
};

// How the list command pages the table.
struct Listing {
  std::span<const std::string_view> unlisted;  // columns left out of every listed record
  std::span<const std::string_view> searched;  // matched against a keyword; none: it is ignored
  std::string_view order_column;
  bool descending = false;
};

// An entity (record.h) with the traits above: kCommands, kTexts, kListing, and
// kCreateAnswersRecord (whether create prints and answers the stored record).
template <typename E>
concept Table = Entity<E> && requires {
  { E::kCommands } -> std::convertible_to<CommandNames>;
  { E::kTexts } -> std::convertible_to<CommandTexts>;
  { E::kListing } -> std::convertible_to<Listing>;
  { E::kCreateAnswersRecord } -> std::convertible_to<bool>;
};

// The list command's base query: the table's columns in table order but the unlisted ones, the
// searched columns and the order.
template <Table E>
const PageQuery& page_query() {
  static const std::vector<std::string_view> listed = [] {
    std::vector<std::string_view> names;
    for (std::string_view name : column_names<E>()) {
      if (std::ranges::find(E::kListing.unlisted, name) == E::kListing.unlisted.end())
        names.push_back(name);
    }
    return names;
  }();
  static const PageQuery query{E::kTable, listed, E::kListing.searched, E::kListing.order_column,
                               E::kListing.descending};
  return query;
}

}  // namespace karvelo::store
