// The fs plugin's write_text_file; see fs_plugin.h.
#include "shell/plugins/fs/fs_plugin.h"

#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/files.h"
#include "commands/command_error.h"
#include "json/parse.h"
#include "shell/access/access_scope.h"

namespace karvelo::shell {

struct WriteOptions {
  std::optional<bool> append;
  std::optional<bool> create;
  std::optional<bool> create_new;
};

constexpr auto json_record(json::For<WriteOptions>) {
  return json::record("WriteFileOptions", json::optional("append", &WriteOptions::append),
                      json::optional("create", &WriteOptions::create),
                      json::optional("createNew", &WriteOptions::create_new));
}

namespace {

namespace fs = std::filesystem;

struct WriteRequest {
  std::string text;
  std::string path_text;  // as the page sent it, for messages
  WriteOptions options;
};

WriteOptions parse_options(std::string_view json_text) {
  if (json_text.empty() || json_text == "null") return {};
  auto options = json::parse<WriteOptions>(json_text);
  if (!options) {
    throw commands::CommandError("invalid write options: " + options.error().message());
  }
  return std::move(options).value();
}

// The text comes as the raw body, the path and the options as its headers.
WriteRequest read_request(commands::CommandRequest& request) {
  auto* body = std::get_if<commands::RawBody>(&request.payload);
  if (!body) {
    throw commands::CommandError(
        "Command " + request.name +
        " takes the text as a raw body, with the headers path and options");
  }
  WriteRequest write;
  write.text = std::move(body->bytes);
  write.path_text = raw_body_path(*body).value_or("");
  if (const std::string* options = body->header("options")) {
    write.options = parse_options(*options);
  }
  return write;
}

// The plugin's writes, one at a time and in the order they came, on the shell's pool: an append
// must see the write before it, and no file work holds the main loop.
class WriteQueue : public std::enable_shared_from_this<WriteQueue> {
 public:
  explicit WriteQueue(ShellApp& app) : app_(app) {}

  void push(std::function<void()> write) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(write));
    if (running_) return;
    running_ = true;
    app_.spawn([self = shared_from_this()] { self->drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> write;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
          running_ = false;
          return;
        }
        write = std::move(queue_.front());
        queue_.pop_front();
      }
      write();
    }
  }

  ShellApp& app_;
  std::mutex mutex_;  // guards queue_ and running_
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
};

// Writes `write` to `target`; the reason when it cannot.
std::optional<std::string> write_text(const fs::path& target, const WriteRequest& write,
                                      const ProgramFiles& program) {
  if (program.holds(target)) return "the program's own files are never written";
  struct stat existing {};
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return app::os_text({errno, std::system_category()});
  // Only a plain file is replaced: a FIFO, a device or a socket would hold the writer.
  if (exists && !S_ISREG(existing.st_mode)) return "not a regular file";
  if (write.options.create_new.value_or(false) && exists) return "the file exists";
  if (!write.options.create.value_or(true) && !exists) return "the file does not exist";
  std::string appended;
  std::string_view bytes = write.text;
  if (write.options.append.value_or(false) && exists) {
    app::FileRead read = app::read_whole_file(target);
    if (read.failed != app::ReadStep::kNone) return app::os_text(read.error);
    appended = std::move(read.bytes);
    appended += write.text;
    bytes = appended;
  }
  // What the page writes is data: never a program, never set-id.
  if (const std::error_code error = app::replace_file(target, bytes, 0666)) {
    return app::os_text(error);
  }
  return std::nullopt;
}

}  // namespace

void add_fs_plugin(Router& router, ShellApp& app, ProgramFiles program) {
  auto queue = std::make_shared<WriteQueue>(app);
  auto files = std::make_shared<const ProgramFiles>(std::move(program));
  router.add_plugin_command(
      "plugin:fs|write_text_file",
      [queue, files](const PageContext& page, commands::CommandRequest& request) {
        // Through the gate the path is the one it resolved; without a gate (tests of the plugin
        // alone) it is resolved here the same way.
        WriteRequest write = read_request(request);
        std::optional<fs::path> target;
        if (!page.resolved_paths.empty()) {
          target = page.resolved_paths.front();
        } else {
          target = resolve_scope_path(write.path_text);
        }
        if (!target) throw commands::CommandError("path not allowed: " + write.path_text);
        auto reply = std::make_shared<commands::Reply>(std::move(request.reply));
        queue->push([reply, write = std::move(write), target = *target, files] {
          if (auto failure = write_text(target, write, *files)) {
            reply->reject_text("failed to write " + target.string() + ": " + *failure);
          } else {
            reply->resolve("null");
          }
        });
      });
}

}  // namespace karvelo::shell
