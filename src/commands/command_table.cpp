// The command table and the dispatcher; see command_table.h.
#include "commands/command_table.h"

#include <memory>
#include <system_error>

#include "app/console.h"

namespace karvelo::commands {

void CommandTable::add(std::string name, CommandMode mode, CommandBody body) {
  const bool added = entries_.try_emplace(name, Entry{mode, std::move(body), {}}).second;
  if (!added) app::eprint_line("command registered twice: " + name);
}

void CommandTable::add_deferred(std::string name, DeferredBody body) {
  const bool added =
      entries_.try_emplace(name, Entry{CommandMode::kDeferred, {}, std::move(body)}).second;
  if (!added) app::eprint_line("command registered twice: " + name);
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = entries_.find(std::string(name));
  return it == entries_.end() ? nullptr : &it->second;
}

void run_command(const CommandTable::Entry& entry, CommandRequest request,
                 app::AppHandle& handle) noexcept {
  try {
    const Arguments arguments(handle, request.name, request.payload);
    if (entry.mode == CommandMode::kDeferred) {
      entry.deferred_body(arguments, request.reply);
      return;  // a reply left here unsettled rejects itself
    }
    Outcome outcome = entry.body(arguments);
    if (outcome.ok) {
      request.reply.resolve(std::move(outcome.json));
    } else {
      request.reply.reject(std::move(outcome.json));
    }
  } catch (const std::exception& e) {
    request.reply.reject_text(e.what());
  } catch (...) {
    request.reply.reject_text("the command failed");
  }
}

bool dispatch_command(const CommandTable& table, CommandRequest& request, app::AppHandle& handle) {
  const CommandTable::Entry* entry = table.find(request.name);
  if (!entry) return false;
  if (entry->mode == CommandMode::kSync) {
    run_command(*entry, std::move(request), handle);
    return true;
  }
  // std::function needs a copyable callable; the request travels in a shared box.
  auto box = std::make_shared<CommandRequest>(std::move(request));
  auto task = [entry, box, &handle] { run_command(*entry, std::move(*box), handle); };
  if (entry->mode == CommandMode::kLongTask) {
    try {
      handle.spawn_long(std::move(task));
    } catch (const std::system_error& e) {
      box->reply.reject_text(e.what());  // no thread for it: the task never ran
    }
  } else {
    handle.spawn(std::move(task));
  }
  return true;
}

std::string not_found_text(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

}  // namespace karvelo::commands
