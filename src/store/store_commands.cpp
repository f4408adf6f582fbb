// The store's rows of the dispatch table; see store_commands.h. Each body holds its own
// reference to DatabaseState, so the pool outlives every command that uses it.
#include "store/store_commands.h"

#include <concepts>
#include <cstdint>

#include "store/chat.h"
#include "store/config.h"
#include "store/database_state.h"
#include "store/prompt.h"
#include "store/table_commands.h"

namespace karvelo::store {
namespace {

using commands::Arguments;
using commands::CommandMode;
using commands::Outcome;

// Fills the dispatch table with get, list, create, update and remove handlers for the chat, prompt
// and config entities. A handler fetches the shared state and its arguments, calls the entity's
// TableCommands body with the pool, and passes the result to answer. Overload choice by result
// type decides the outcome: a StoreResult can reject with its error text, while an envelope
// resolves even when it carries an error.
template <typename T>
Outcome answer(const StoreResult<T>& result) {
  if (!result) return Outcome::reject_text(result.error().text());
  return Outcome::resolve(result.value());
}

// The update commands answer an envelope and never reject.
template <typename M>
Outcome answer(const CommandResponse<M>& response) {
  return Outcome::resolve(response);
}

// The argument "id": a 32-bit integer key, or a text key.
template <Table E>
KeyOf<E> key_argument(const Arguments& args) {
  // Chosen at compile time, so only the accessor that fits the key type is built; a key type other
  // than std::int32_t takes the text branch.
  if constexpr (std::same_as<KeyOf<E>, std::int32_t>) {
    return args.id32("id");
  } else {
    return args.text("id");
  }
}

template <Table E>
void register_table(commands::CommandTable& table) {
  using Bodies = TableCommands<E>;
  using Model = typename E::Model;
  // The handlers capture nothing: E, Bodies and Model are fixed by the template, and everything
  // that varies per call comes from args.
  table.add(std::string(E::kCommands.get), CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto id = key_argument<E>(args);
    return answer(Bodies::get(*state->pool, id));
  });
  table.add(std::string(E::kCommands.list), CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto params = args.record<Params>("params");
    return answer(Bodies::list(*state->pool, params));
  });
  table.add(std::string(E::kCommands.create), CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto form = args.record<Model>("form");
    return answer(Bodies::create(*state->pool, form));
  });
  table.add(std::string(E::kCommands.update), CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto id = key_argument<E>(args);
    const auto form = args.record<Model>("form");
    // The key to update comes from the "id" argument and is passed apart from the form, which is a
    // whole Model with a key field of its own.
    return answer(Bodies::update(*state->pool, id, form));
  });
  table.add(std::string(E::kCommands.remove), CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto id = key_argument<E>(args);
    return answer(Bodies::remove(*state->pool, id));
  });
}

}  // namespace

// An entity's commands exist only if it is registered here, so a new table needs its own line.
void register_store_commands(commands::CommandTable& table) {
  register_table<chat::Entity>(table);
  register_table<prompt::Entity>(table);
  register_table<config::Entity>(table);
}

}  // namespace karvelo::store
