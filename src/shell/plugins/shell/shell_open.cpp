// The shell plugin's open; see shell_open.h.
#include "shell/plugins/shell/shell_open.h"

#include <gio/gio.h>

#include <algorithm>

#include "app/console.h"
#include "commands/arguments.h"
#include "shell/access/access_scope.h"
#include "shell/ipc/glib_ptr.h"
#include "text/ascii_case.h"

namespace karvelo::shell {
namespace {

// The file URI of `path` when it resolves to a file the user chose in the save dialog.
std::optional<std::string> chosen_file_uri(std::string_view path, const ChosenPaths& chosen) {
  // A relative path would depend on the working directory, so it is turned down before anything is
  // resolved.
  if (!path.starts_with('/')) return std::nullopt;
  const auto resolved = resolve_scope_path(path);
  if (!resolved || !chosen.contains(*resolved)) return std::nullopt;
  const GCharPtr uri(g_filename_to_uri(resolved->c_str(), nullptr, nullptr));
  if (!uri) return std::nullopt;
  return std::string(uri.get());
}

}  // namespace

bool is_openable_address(std::string_view address) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // count as a control character.
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
    return false;
  }
  const size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = text::ascii_lowered(address.substr(0, colon));
  // Something must follow the colon: "mailto:" has its colon at 6 and a size of 7, and 7 < 7
  // fails.
  if (scheme == "mailto" || scheme == "tel") return colon + 1 < address.size();
  if (scheme != "http" && scheme != "https") return false;
  const GlibPtr<GUri, g_uri_unref> uri(
      g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return false;
  const char* host = g_uri_get_host(uri.get());
  return host && *host;
}

std::optional<std::string> launch_default_for_uri(const std::string& uri) {
  GError* raw_error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error);
  const GErrorPtr error(raw_error);
  if (launched) return std::nullopt;
  return std::string(error ? error->message : "no handler");
}

UriLauncher make_recording_launcher() {
  return [](const std::string& uri) -> std::optional<std::string> {
    app::print_line("shell open: " + uri);
    return std::nullopt;
  };
}

std::string open_refusal(std::string_view address) {
  return "shell open refused: " + std::string(address) +
         " is not a web, e-mail or telephone address or a file just saved";
}

// The handler keeps a reference to `chosen`, which must therefore outlive the router's command,
// but owns its launcher. Each path through it answers the request once, by a rejection or by the
// final resolve.
void add_shell_plugin(Router& router, const ChosenPaths& chosen, UriLauncher launcher) {
  router.add_plugin_command(
      "plugin:shell|open", [&chosen, launcher = std::move(launcher)](
                               const PageContext&, commands::CommandRequest& request) {
        const commands::ArgumentReader args(request.name, request.payload);
        const std::string path = args.text("path");
        if (const json::JsonValue* with = args.find("with");
            with && with->kind() != json::JsonValue::Kind::kNull) {
          return request.reply.reject_text("shell open refused: a chosen program (\"with\")");
        }
        std::optional<std::string> uri;
        // The two cases cannot overlap: a path starts with "/", which none of the accepted schemes
        // does.
        if (is_openable_address(path)) {
          uri = path;
        } else {
          uri = chosen_file_uri(path, chosen);
        }
        if (!uri) return request.reply.reject_text(open_refusal(path));
        // A value from the launcher is the reason for a failure; nothing means success.
        if (auto failure = launcher(*uri)) {
          return request.reply.reject_text("failed to open " + path + ": " + *failure);
        }
        request.reply.resolve("null");
      });
}

}  // namespace karvelo::shell
