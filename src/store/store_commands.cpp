// The store's rows of the dispatch table; see store_commands.h. Each body holds its own
// reference to DatabaseState, so the pool outlives every command that uses it.
#include "store/store_commands.h"

#include <cstdint>
#include <memory>
#include <string>

#include "store/chat_commands.h"
#include "store/config_commands.h"
#include "store/database_state.h"
#include "store/prompt_commands.h"

namespace karvelo::store {
namespace {

using commands::Arguments;
using commands::CommandMode;
using commands::Outcome;

template <typename T>
Outcome answer(const CommandResult<T>& result) {
  if (!result) return Outcome::reject_text(result.error().text());
  return Outcome::resolve(result.value());
}

// The update commands answer an envelope and never reject.
template <typename M>
Outcome answer(const CommandResponse<M>& response) {
  return Outcome::resolve(response);
}

void register_chat_commands(commands::CommandTable& table) {
  table.add("get_chat", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const std::int32_t id = args.id32("id");
    return answer(get_chat(*state->pool, id));
  });
  table.add("list_chats", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto params = args.record<Params>("params");
    return answer(list_chats(*state->pool, params));
  });
  table.add("create_chat", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto form = args.record<chat::Model>("form");
    return answer(create_chat(*state->pool, form));
  });
  table.add("update_chat", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const std::int32_t id = args.id32("id");
    const auto form = args.record<chat::Model>("form");
    return answer(update_chat(*state->pool, id, form));
  });
  table.add("delete_chat", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const std::int32_t id = args.id32("id");
    return answer(delete_chat(*state->pool, id));
  });
}

void register_prompt_commands(commands::CommandTable& table) {
  table.add("get_prompt", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const std::int32_t id = args.id32("id");
    return answer(get_prompt(*state->pool, id));
  });
  table.add("list_prompts", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto params = args.record<Params>("params");
    return answer(list_prompts(*state->pool, params));
  });
  table.add("create_prompt", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto form = args.record<prompt::Model>("form");
    return answer(create_prompt(*state->pool, form));
  });
  table.add("update_prompt", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const std::int32_t id = args.id32("id");
    const auto form = args.record<prompt::Model>("form");
    return answer(update_prompt(*state->pool, id, form));
  });
  table.add("delete_prompt", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const std::int32_t id = args.id32("id");
    return answer(delete_prompt(*state->pool, id));
  });
}

void register_config_commands(commands::CommandTable& table) {
  table.add("get_config", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const std::string id = args.text("id");
    return answer(get_config(*state->pool, id));
  });
  table.add("list_configs", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto params = args.record<Params>("params");
    return answer(list_configs(*state->pool, params));
  });
  table.add("create_config", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const auto form = args.record<config::Model>("form");
    return answer(create_config(*state->pool, form));
  });
  table.add("update_config", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const std::string id = args.text("id");
    const auto form = args.record<config::Model>("form");
    return answer(update_config(*state->pool, id, form));
  });
  table.add("delete_config", CommandMode::kTask, [](const Arguments& args) {
    const auto state = args.state<DatabaseState>();
    const std::string id = args.text("id");
    return answer(delete_config(*state->pool, id));
  });
}

}  // namespace

void register_store_commands(commands::CommandTable& table) {
  register_chat_commands(table);
  register_prompt_commands(table);
  register_config_commands(table);
}

}  // namespace karvelo::store
