// The fs plugin's write_text_file; see fs_plugin.h.
#include "shell/plugins/fs/fs_plugin.h"

#include <fstream>
#include <sstream>

#include "app/files.h"
#include "commands/command_error.h"
#include "json/parse.h"
#include "shell/access_scope.h"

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
  std::string_view text;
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
WriteRequest read_request(const commands::CommandRequest& request) {
  const auto* body = std::get_if<commands::RawBody>(&request.payload);
  if (!body) {
    throw commands::CommandError(
        "Command " + request.name +
        " takes the text as a raw body, with the headers path and options");
  }
  WriteRequest write;
  write.text = body->bytes;
  write.path_text = raw_body_path(*body).value_or("");
  if (const std::string* options = body->header("options")) {
    write.options = parse_options(*options);
  }
  return write;
}

std::string existing_content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return std::move(content).str();
}

}  // namespace

void add_fs_plugin(Router& router) {
  router.add_plugin_command(
      "plugin:fs|write_text_file", [](const PageContext& page, commands::CommandRequest& request) {
        const WriteRequest write = read_request(request);
        // Through the gate the path is the one it resolved; without a gate (tests of the plugin
        // alone) it is resolved here the same way.
        std::optional<fs::path> target;
        if (!page.resolved_paths.empty()) {
          target = page.resolved_paths.front();
        } else {
          target = resolve_scope_path(write.path_text);
        }
        if (!target) throw commands::CommandError("path not allowed: " + write.path_text);
        const auto fail = [&](const std::string& reason) {
          request.reply.reject_text("failed to write " + target->string() + ": " + reason);
        };
        std::error_code ec;
        const bool exists = fs::exists(*target, ec);
        if (write.options.create_new.value_or(false) && exists) return fail("the file exists");
        if (!write.options.create.value_or(true) && !exists) return fail("the file does not exist");
        std::string appended;
        std::string_view bytes = write.text;
        if (write.options.append.value_or(false) && exists) {
          appended = existing_content(*target);
          appended += write.text;
          bytes = appended;
        }
        if (const std::error_code error = app::replace_file(*target, bytes))
          return fail(error.message());
        request.reply.resolve("null");
      });
}

}  // namespace karvelo::shell
