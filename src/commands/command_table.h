// The command table and dispatch_command. Each layer that owns commands registers its rows
// (name, where it runs, body) once at start-up, before the first request; afterwards the table
// is only read, from the main thread. A body reads its arguments, and reaches the application
// it runs in, through Arguments (which refuses with the page's texts) and ends with an
// Outcome; the wrapper settles the request exactly once, also when the body throws.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/app_handle.h"
#include "commands/arguments.h"
#include "commands/long_tasks.h"
#include "commands/outcome.h"
#include "commands/request.h"
#include "commands/stream.h"

namespace karvelo::commands {

enum class CommandMode {
  kSync,      // answered on the main thread by the dispatcher
  kTask,      // run on the shell's task pool
  kLongTask,  // run on a thread of its own (streams that hold their thread until they end)
  kDeferred,  // started on the task pool; the body hands the reply on and it is settled later
};

// What a kLongTask row asks of the dispatcher besides a thread of its own.
struct LongTaskRules {
  // Takes a place in the sending page's long-task count (long_tasks.h) while its body runs;
  // a request beyond kPageLongTasks is rejected with kTooManyLongTasks before it starts. The
  // body hears the page's closing as Arguments::page_closed().
  bool bounded = false;
  // Listens for "abort-fetch-stream" naming the request's "id" argument from the dispatch on,
  // on the dispatching thread, so that no abort the page sends after the request is lost; the
  // body reads it as Arguments::abort().
  bool early_abort = false;
};

using CommandBody = std::function<Outcome(const Arguments&)>;
// The body of a kDeferred row: it reads its arguments (a refusal rejects at once, as for any
// row), then moves the reply to whatever settles it later, on any thread. A reply the body
// leaves in place unsettled is rejected when the body returns.
using DeferredBody = std::function<void(const Arguments&, Reply&)>;

class CommandTable {
 public:
  // Adds a row; a name given twice keeps the first body (a programming error, reported).
  // `rules` apply to kLongTask rows only.
  void add(std::string name, CommandMode mode, CommandBody body, LongTaskRules rules = {});
  // Adds a kDeferred row.
  void add_deferred(std::string name, DeferredBody body);

  struct Entry {
    CommandMode mode;
    CommandBody body;            // every mode but kDeferred
    DeferredBody deferred_body;  // kDeferred
    LongTaskRules rules{};       // kLongTask
  };
  // The row of exactly this name (byte for byte, case-sensitive), or null.
  const Entry* find(std::string_view name) const;

 private:
  std::unordered_map<std::string, Entry> entries_;
};

// What the dispatcher holds for one request of a kLongTask row while its body runs: the
// page's place and the early abort listener (LongTaskRules).
struct LongTaskHold {
  std::optional<LongTaskPlace> place;
  std::unique_ptr<AbortWatch> abort;
};

// Runs one body on the calling thread, in the application `handle`, and settles the request
// with its outcome: a refusal (CommandError) or any other exception rejects with its text as a
// JSON string. `hold` is let go of before the request is settled.
void run_command(const CommandTable::Entry& entry, CommandRequest request, app::AppHandle& handle,
                 LongTaskHold hold = {}) noexcept;

// Answers false, leaving the request unsettled for the caller, when no row has the request's
// name. Otherwise runs a synchronous command at once, or starts the wrapper on the task pool
// (or on a thread of its own) through `handle`, and answers true.
bool dispatch_command(const CommandTable& table, CommandRequest& request, app::AppHandle& handle);

// The rejection text for a name that no row has: "Command " + name + " not found".
std::string not_found_text(std::string_view name);

}  // namespace karvelo::commands
