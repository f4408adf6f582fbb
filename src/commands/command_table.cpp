// The command table and the dispatcher; see command_table.h.
#include "commands/command_table.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/console.h"

namespace karvelo::commands {

void CommandTable::add(std::string name, CommandMode mode, CommandBody body, LongTaskRules rules) {
  // try_emplace leaves an existing row untouched, so the first body stays in force.
  const bool added = entries_.try_emplace(name, Entry{mode, std::move(body), {}, rules}).second;
  if (!added) app::eprint_line("command registered twice: " + name);
}

void CommandTable::add_deferred(std::string name, DeferredBody body) {
  const bool added =
      entries_.try_emplace(name, Entry{CommandMode::kDeferred, {}, std::move(body), {}}).second;
  if (!added) app::eprint_line("command registered twice: " + name);
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  // The map is keyed by std::string without a transparent hash, so the view is copied for the
  // lookup.
  auto it = entries_.find(std::string(name));
  return it == entries_.end() ? nullptr : &it->second;
}

// Tasks call this on other threads, so every exception is turned into a rejection here. The entry
// is held by reference, so the table must outlive the running tasks.
void run_command(const CommandTable::Entry& entry, CommandRequest request, app::AppHandle& handle,
                 LongTaskHold hold) noexcept {
  // The page may start its next request as soon as it hears the answer.
  const auto let_go = [&hold] {
    // Both go before the reply is settled: a page with 16 of 16 places taken may send its next
    // request on hearing the answer, and must then find 15 taken.
    hold.abort.reset();
    hold.place.reset();
  };
  try {
    // Arguments keeps references to the name, payload and grants, which stay valid because this
    // function owns the request until it returns.
    const Arguments arguments(
        handle, request.name, request.payload, hold.abort ? hold.abort->token() : std::stop_token(),
        hold.place ? hold.place->page_closed() : std::stop_token(), &request.grants);
    if (entry.mode == CommandMode::kDeferred) {
      entry.deferred_body(arguments, request.reply);
      return;  // a reply left here unsettled rejects itself
    }
    Outcome outcome = entry.body(arguments);
    let_go();
    if (outcome.ok) {
      request.reply.resolve(std::move(outcome.json));
    } else {
      request.reply.reject(std::move(outcome.json));
    }
  } catch (const std::exception& e) {
    // Letting go twice is harmless, since a reset holder is empty. If the exception came after the
    // reply was settled, the rejection below sends nothing.
    let_go();
    request.reply.reject_text(e.what());
  } catch (...) {
    let_go();
    request.reply.reject_text("the command failed");
  }
}

namespace {

// The "id" argument of a request, when it has one that is text.
std::optional<std::string> stream_id(const CommandRequest& request) {
  const auto* args = std::get_if<json::JsonValue>(&request.payload);
  const json::JsonValue* id = args ? args->find("id") : nullptr;
  if (!id || id->kind() != json::JsonValue::Kind::kString) return std::nullopt;
  return std::string(id->as_string());
}

}  // namespace

bool dispatch_command(const CommandTable& table, CommandRequest& request, app::AppHandle& handle) {
  // Looked up before anything is moved, so a false answer leaves the caller's request whole.
  const CommandTable::Entry* entry = table.find(request.name);
  if (!entry) return false;
  if (entry->mode == CommandMode::kSync) {
    run_command(*entry, std::move(request), handle);
    return true;
  }
  if (entry->mode != CommandMode::kLongTask) {
    // std::function needs a copyable callable; the request travels in a shared box.
    handle.spawn([entry, box = std::make_shared<CommandRequest>(std::move(request)), &handle] {
      run_command(*entry, std::move(*box), handle);
    });
    return true;
  }
  struct Job {
    CommandRequest request;
    LongTaskHold hold;
  };
  // Shared so that the task's closure is copyable, and so that the catch below can still reach the
  // reply when no thread starts.
  auto job = std::make_shared<Job>(Job{std::move(request), {}});
  // A request without page_tasks is not counted and runs with a page_closed token that is never
  // set.
  if (entry->rules.bounded && job->request.page_tasks) {
    job->hold.place = LongTaskPlace::take(job->request.page_tasks);
    if (!job->hold.place) {
      job->request.reply.reject_text(kTooManyLongTasks);
      return true;
    }
  }
  if (entry->rules.early_abort) {
    // Without a text "id" there is nothing to listen for, and the body's abort token is never set.
    if (auto id = stream_id(job->request)) {
      job->hold.abort = std::make_unique<AbortWatch>(handle, std::move(*id));
    }
  }
  try {
    handle.spawn_long([entry, job, &handle] {
      run_command(*entry, std::move(job->request), handle, std::move(job->hold));
    });
  } catch (const std::system_error& e) {
    // The request is moved out only inside the task, so its reply is still here to reject. True is
    // answered because the request is settled.
    job->request.reply.reject_text(e.what());  // no thread for it: the task never ran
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
