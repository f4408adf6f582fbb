// The bodies of a table's five commands, over its traits (table.h): what each answers once its
// arguments are read. The command layer writes the answers as JSON. Each statement takes the
// pool's connection for its own duration; nothing spans two statements (a lookup and the write
// after it are not atomic). Stateless; safe from any number of threads.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/console.h"
#include "store/active_value.h"
#include "store/found_row_ops.h"
#include "store/paging.h"
#include "store/pool.h"
#include "store/record.h"
#include "store/record_ops.h"
#include "store/replies.h"
#include "store/store_error.h"
#include "store/table.h"

namespace karvelo::store {

template <Table E>
class TableCommands {
 public:
  using Model = typename E::Model;
  using Key = KeyOf<E>;

  // get: the record, or none when no row has the key; refuses with kTexts.not_read when the
  // lookup fails.
  static StoreResult<std::optional<Model>> get(Pool& pool, const Key& key) {
    auto found = find_by_key<E>(pool, key);
    if (!found) return StoreError::refused(E::kTexts.not_read);
    return std::move(found).value();
  }

  // list: prints "num_pages: N" and answers the page's records (see page_query and
  // find_in_page). Refuses with kZeroPageSize, kPageOutOfRange or kTexts.not_listed.
  static StoreResult<std::vector<Model>> list(Pool& pool, const Params& params) {
    auto [page, size] = page_and_size(params);
    return page_reply(
        find_in_page<E>(pool, page_query<E>(), page, size, params.keyword.value_or("")),
        E::kTexts.not_listed);
  }

  // create: stores the form as a new row, under the key the database assigns (the form's key is
  // not used) or under the form's own key. Answers "success" and kTexts.created; with
  // kCreateAnswersRecord it prints "result: " + the stored row's change set and answers the
  // stored record, else no data. Any failure refuses with kTexts.not_inserted (an existing key
  // changes nothing; a row stored before a failed read-back stays stored).
  static StoreResult<CommandResponse<Model>> create(Pool& pool, const Model& form) {
    if constexpr (E::kCreateAnswersRecord) {
      auto stored = save<E>(pool, to_new_row<E>(form));
      if (!stored) return StoreError::refused(E::kTexts.not_inserted);
      auto record = to_model<E>(stored.value());
      if (!record) return StoreError::refused(E::kTexts.not_inserted);
      app::print_line("result: " + print_active_model<E>(stored.value()));
      return CommandResponse<Model>::success(std::string(E::kTexts.created),
                                             std::move(record).value());
    } else {
      if (!insert_form(pool, form)) return StoreError::refused(E::kTexts.not_inserted);
      return CommandResponse<Model>::success(std::string(E::kTexts.created));
    }
  }

  // update: rewrites every column but the key of row `key` from the form (the form's key is not
  // used) and answers "success", kTexts.updated and the stored record, or "error", "Failed to
  // update: " + the store error's text ("Custom Error: " + kTexts.not_found when no row has the
  // key) and no data. Never refuses.
  static CommandResponse<Model> update(Pool& pool, const Key& key, const Model& form) {
    return update_response(update_found<E>(pool, key, form, E::kTexts.not_found),
                           E::kTexts.updated);
  }

  // delete: deletes row `key`; answers "success", kTexts.deleted, no data; refuses with
  // kTexts.not_deleted when no row has the key or a statement fails.
  static StoreResult<TextResponse> remove(Pool& pool, const Key& key) {
    auto deleted = delete_found<E>(pool, key, E::kTexts.not_found);
    if (!deleted) return StoreError::refused(E::kTexts.not_deleted);
    return done_response(E::kTexts.deleted);
  }

 private:
  // Whether the form was stored as a new row: with a key the database assigns, the INSERT and
  // its read-back; with the caller's key, the INSERT alone.
  static bool insert_form(Pool& pool, const Model& form) {
    typename E::ActiveModel row = to_new_row<E>(form);
    if constexpr (kDatabaseKey<E>) {
      return insert<E>(pool, row).ok();
    } else {
      const auto& key = std::get<0>(E::kColumns);
      row.*key.active = ActiveValue<Key>::set(form.*key.field);
      return insert_row<E>(pool, row).ok();
    }
  }
};

}  // namespace karvelo::store
