// The router and the event plugin; see router.h.
#include "shell/ipc/router.h"

#include "json/writer.h"
#include "text/percent_decode.h"

namespace karvelo::shell {

Router::Router(ShellApp& app, const commands::CommandTable& commands, const AccessGate& gate)
    : app_(app), commands_(commands), gate_(gate) {}

void Router::add_plugin_command(std::string key, PluginCommand command) {
  plugins_.insert_or_assign(std::move(key), std::move(command));
}

namespace {

// The paths and URLs that the fs and http plugin commands name in their arguments, as the gate
// checks them against its scopes. Views into the payload or into `decoded`.
struct ScopeTexts {
  std::vector<std::string_view> paths;
  std::vector<std::string_view> urls;
  std::string decoded;
};

// A path header that does not decode is left out, so the gate refuses the command for want of
// a path.
void add_header_path(const commands::RawBody& body, ScopeTexts& texts) {
  auto path = raw_body_path(body);
  if (!path) return;
  texts.decoded = std::move(*path);
  texts.paths.push_back(texts.decoded);
}

void scope_texts(const std::variant<json::JsonValue, commands::RawBody>& payload,
                 ScopeTexts& texts) {
  if (const auto* body = std::get_if<commands::RawBody>(&payload)) {
    add_header_path(*body, texts);
    return;
  }
  const auto* args = &std::get<json::JsonValue>(payload);
  auto add = [](std::vector<std::string_view>& out, const json::JsonValue* value) {
    if (value && value->kind() == json::JsonValue::Kind::kString) out.push_back(value->as_string());
  };
  for (const char* key : {"path", "fromPath", "toPath", "oldPath", "newPath"}) {
    add(texts.paths, args->find(key));
  }
  if (const auto* paths = args->find("paths");
      paths && paths->kind() == json::JsonValue::Kind::kArray) {
    for (const auto& path : paths->as_array()) add(texts.paths, &path);
  }
  if (const auto* config = args->find("clientConfig")) add(texts.urls, config->find("url"));
}

// The member of an own command's arguments that names the file it reads (kOwnPathArguments),
// every one of that key when the object repeats it; none for any other command.
std::vector<const json::JsonValue*> own_path_members(const commands::CommandRequest& request) {
  std::vector<const json::JsonValue*> members;
  const auto* args = std::get_if<json::JsonValue>(&request.payload);
  if (!args || args->kind() != json::JsonValue::Kind::kObject) return members;
  for (const OwnPathArgument& own : kOwnPathArguments) {
    if (own.command != request.name) continue;
    for (const auto& [name, argument] : args->as_object()) {
      if (name != own.argument || argument.kind() != json::JsonValue::Kind::kObject) continue;
      for (const auto& [key, value] : argument.as_object()) {
        if (key == own.key) members.push_back(&value);
      }
    }
  }
  return members;
}

// The paths an own command's arguments name, as texts; none when one of them is no string, so
// the gate refuses the command for want of a path.
void own_path_texts(const std::vector<const json::JsonValue*>& members, ScopeTexts& texts) {
  for (const json::JsonValue* member : members) {
    if (member->kind() != json::JsonValue::Kind::kString) {
      texts.paths.clear();
      return;
    }
    texts.paths.push_back(member->as_string());
  }
}

}  // namespace

std::optional<std::string> raw_body_path(const commands::RawBody& body) {
  const std::string* header = body.header("path");
  if (!header) return std::nullopt;
  return text::percent_decode_strict(*header);
}

void Router::handle(const PageContext& page, commands::CommandRequest request) {
  const bool plugin = request.name.starts_with("plugin:");
  const std::vector<const json::JsonValue*> own_paths =
      plugin ? std::vector<const json::JsonValue*>{} : own_path_members(request);
  ScopeTexts texts;
  if (plugin) {
    scope_texts(request.payload, texts);
  } else {
    own_path_texts(own_paths, texts);
  }
  GateDecision decision =
      gate_.check(GateRequest{request.name, page.window_label, page.window_label, page.origin,
                              ScopeArguments{texts.paths, texts.urls}});
  if (decision.route == GateDecision::Route::kRefused) {
    request.reply.reject_text(decision.refusal);
    return;
  }
  if (plugin) {
    PageContext call = page;
    call.resolved_paths = std::move(decision.resolved_paths);
    auto it = plugins_.find(request.name);
    if (it == plugins_.end()) {
      request.reply.reject_text(unavailable_refusal(request.name));
      return;
    }
    try {
      it->second(call, request);
    } catch (const std::exception& e) {
      request.reply.reject_text(e.what());
    }
    return;
  }
  // The command reads the files the gate granted, not the texts the page sent.
  if (!decision.granted_files.empty()) request.grants = std::move(decision.granted_files);
  if (const auto sink = page.sink.lock()) request.page_tasks = sink->long_tasks();
  if (commands::dispatch_command(commands_, request, app_)) return;
  request.reply.reject_text(commands::not_found_text(request.name));
}

void add_event_plugin(Router& router, ShellApp& app) {
  router.add_plugin_command(
      "plugin:event|listen", [&app](const PageContext& page, commands::CommandRequest& request) {
        const commands::ArgumentReader args(request.name, request.payload);
        std::string event = args.text("event");
        const auto handler = args.record<uint64_t>("handler");
        const uint32_t id = app.bus().listen_page(std::move(event), page.sink, handler);
        request.reply.resolve(json::to_json(id));
      });
  router.add_plugin_command(
      "plugin:event|unlisten", [&app](const PageContext& page, commands::CommandRequest& request) {
        const commands::ArgumentReader args(request.name, request.payload);
        args.text("event");
        // A page reaches only its own listeners, never a back-end one such as a stream's abort.
        app.bus().unlisten_page(page.sink.lock().get(), args.record<uint32_t>("eventId"));
        request.reply.resolve("null");
      });
  router.add_plugin_command(
      "plugin:event|emit", [&app](const PageContext&, commands::CommandRequest& request) {
        const commands::ArgumentReader args(request.name, request.payload);
        const std::string event = args.text("event");
        const json::JsonValue* payload = args.find("payload");  // absent: the event carries null
        app.bus().emit(event, payload ? json::to_json(*payload) : "null");
        request.reply.resolve("null");
      });
}

}  // namespace karvelo::shell
