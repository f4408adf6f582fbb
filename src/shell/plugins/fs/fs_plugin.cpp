// The fs plugin's whole-file writes; see fs_plugin.h.
#include "shell/plugins/fs/fs_plugin.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "app/files.h"
#include "commands/command_error.h"
#include "json/parse.h"
#include "shell/access/access_scope.h"
#include "shell/plugins/fs/file_queue.h"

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
  auto queue = std::make_shared<FileQueue>(app);
  auto files = std::make_shared<const ProgramFiles>(std::move(program));
  // write_file takes bytes, write_text_file text: the same bytes on the wire.
  for (const char* key : {"plugin:fs|write_file", "plugin:fs|write_text_file"}) {
    router.add_plugin_command(
        key, [queue, files](const PageContext& page, commands::CommandRequest& request) {
          WriteRequest write = read_request(request);
          const fs::path target = fs_target(page, write.path_text);
          auto reply = std::make_shared<commands::Reply>(std::move(request.reply));
          queue->push([reply, write = std::move(write), target, files] {
            if (auto failure = write_text(target, write, *files)) {
              reply->reject_text("failed to write " + target.string() + ": " + *failure);
            } else {
              reply->resolve("null");
            }
          });
        });
  }
  add_fs_path_commands(router, queue, files);
}

fs::path fs_target(const PageContext& page, std::string_view path_text) {
  // Through the gate the path is the one it resolved; without a gate (tests of the plugin
  // alone) it is resolved here the same way.
  std::optional<fs::path> target;
  if (!page.resolved_paths.empty()) {
    target = page.resolved_paths.front();
  } else {
    target = resolve_scope_path(path_text);
  }
  if (!target) throw commands::CommandError("path not allowed: " + std::string(path_text));
  return *target;
}

}  // namespace karvelo::shell
