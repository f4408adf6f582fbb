// The fs plugin's whole-file writes; see fs_plugin.h.
#include "shell/plugins/fs/fs_plugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "app/files.h"
#include "commands/command_error.h"
#include "json/parse.h"
#include "shell/access/checked_path.h"
#include "shell/plugins/fs/file_queue.h"
#include "shell/plugins/fs/range_writes.h"
#include "shell/plugins/fs/write_target.h"

namespace karvelo::shell {
namespace {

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

// Adds `bytes` at the end of the regular file `at` names through O_APPEND, so nothing of the
// file is read; a failed write cuts the file back to its length before. What the page writes
// is data: an executable or set-id bit the file had is cleared.
FileJobAnswer append_to(const CheckedPath& at, std::string_view bytes) {
  std::error_code error;
  // Non-blocking, so that a FIFO put in the file's place cannot hold the writer.
  app::Descriptor fd = open_entry(at, O_WRONLY | O_APPEND | O_NONBLOCK, error);
  if (error) return FileJobAnswer::failure(error);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return FileJobAnswer::last_failure();
  if (!S_ISREG(info.st_mode)) return FileJobAnswer::failure("not a regular file");
  if ((info.st_mode & 07111) != 0 && ::fchmod(fd.get(), info.st_mode & 0666) != 0) {
    return FileJobAnswer::last_failure();
  }
  if ((error = app::write_all(fd.get(), bytes))) {
    // The file as it was is what the page finds after a failure.
    [[maybe_unused]] const int cut = ::ftruncate(fd.get(), info.st_size);
    return FileJobAnswer::failure(error);
  }
  if ((error = fd.close())) return FileJobAnswer::failure(error);
  return FileJobAnswer::value("null");
}

// Writes `write` to `target`, relative to its checked folder.
FileJobAnswer write_text(const fs::path& target, const WriteRequest& write, const KeptFiles& kept) {
  std::string refusal;
  const WriteTarget checked = open_write_target(target, kept, refusal);
  if (!refusal.empty()) return FileJobAnswer::failure(std::move(refusal));
  if (write.options.create_new.value_or(false) && checked.exists) {
    return FileJobAnswer::failure("the file exists");
  }
  if (!write.options.create.value_or(true) && !checked.exists) {
    return FileJobAnswer::failure("the file does not exist");
  }
  if (write.options.append.value_or(false) && checked.exists) {
    return append_to(checked.at, write.text);
  }
  // What the page writes is data: never a program, never set-id.
  if (const std::error_code error =
          app::replace_file_at(checked.at.folder.get(), checked.at.name, write.text, 0666)) {
    return FileJobAnswer::failure(error);
  }
  return FileJobAnswer::value("null");
}

}  // namespace

void add_fs_plugin(Router& router, ShellApp& app, KeptFiles kept) {
  auto queue = std::make_shared<FileQueue>(app);
  auto files = std::make_shared<const KeptFiles>(std::move(kept));
  // write_file takes bytes, write_text_file text: the same bytes on the wire.
  for (const char* key : {"plugin:fs|write_file", "plugin:fs|write_text_file"}) {
    router.add_plugin_command(
        key, [queue, files](const PageContext& page, commands::CommandRequest& request) {
          WriteRequest write = read_request(request);
          require_file_name(write.path_text);
          const fs::path target = fs_target(page, write.path_text);
          queue->push(std::move(request.reply), "failed to write " + target.string() + ": ",
                      [write = std::move(write), target, files] {
                        return write_text(target, write, *files);
                      });
        });
  }
  add_fs_path_commands(router, queue, files);
  add_fs_range_write(router, queue, files);
}

fs::path fs_target(const PageContext& page, std::string_view path_text) {
  if (page.resolved_paths.empty()) {
    throw commands::CommandError("path not allowed: " + std::string(path_text));
  }
  return page.resolved_paths.front();
}

}  // namespace karvelo::shell
