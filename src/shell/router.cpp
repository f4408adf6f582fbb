// The router and the event plugin; see router.h.
#include "shell/router.h"

#include "json/writer.h"

namespace karvelo::shell {

// Sends each command from a page to its handler and sees that it gets an answer. Names that start
// with "plugin:" pass the access gate, when there is one, and are then looked up among the
// registered plugin commands; other names go to the command table. What neither side takes is
// rejected with a text. The event commands at the end are registered the same way and connect
// pages to the app's event bus.
Router::Router(ShellApp& app, const commands::CommandTable& commands, const AccessGate* gate)
    : app_(app), commands_(commands), gate_(gate) {}

// A key that is already registered gets the new handler in place of the old one.
void Router::add_plugin_command(std::string key, PluginCommand command) {
  plugins_.insert_or_assign(std::move(key), std::move(command));
}

namespace {

// The paths and URLs that the fs and http plugin commands name in their arguments, as the gate
// checks them against its scopes. Views into `args`.
struct ScopeTexts {
  std::vector<std::string_view> paths;
  std::vector<std::string_view> urls;
};

ScopeTexts scope_texts(const std::variant<json::JsonValue, commands::RawBody>& payload) {
  ScopeTexts texts;
  const auto* args = std::get_if<json::JsonValue>(&payload);
  // A raw body has no named arguments, so the gate is given empty lists.
  if (!args) return texts;
  auto add = [](std::vector<std::string_view>& out, const json::JsonValue* value) {
    // Values that are missing or not strings are skipped here; reporting a wrong argument is left
    // to the command itself.
    if (value && value->kind() == json::JsonValue::Kind::kString) out.push_back(value->as_string());
  };
  for (const char* key : {"path", "fromPath", "toPath", "oldPath", "newPath"}) {
    add(texts.paths, args->find(key));
  }
  if (const auto* paths = args->find("paths");
      paths && paths->kind() == json::JsonValue::Kind::kArray) {
    for (const auto& path : paths->as_array()) add(texts.paths, &path);
  }
  // The address sits one level down, as in {"clientConfig":{"url":"..."}}.
  if (const auto* config = args->find("clientConfig")) add(texts.urls, config->find("url"));
  return texts;
}

}  // namespace

void Router::handle(const PageContext& page, commands::CommandRequest request) {
  if (request.name.starts_with("plugin:")) {
    if (gate_) {
      // Must stay alive through the check, which is given views of these lists.
      const ScopeTexts texts = scope_texts(request.payload);
      const GateDecision decision =
          gate_->check(GateRequest{request.name, page.window_label, page.window_label,
                                   page.origin, ScopeArguments{texts.paths, texts.urls}});
      // The gate is asked before the lookup, so a refused name gets the gate's text whether or not
      // a handler exists.
      if (decision.route == GateDecision::Route::kRefused) {
        request.reply.reject_text(decision.refusal);
        return;
      }
    }
    auto it = plugins_.find(request.name);
    // With a gate, a name it lets through but nobody registered gets its own text; without one, it
    // falls through to the not-found text at the end.
    if (it == plugins_.end() && gate_) {
      request.reply.reject_text(unavailable_refusal(request.name));
      return;
    }
    if (it != plugins_.end()) {
      // Handlers may throw, for instance while reading arguments; the error's text becomes the
      // rejection instead of leaving this function.
      try {
        it->second(page, request);
      } catch (const std::exception& e) {
        request.reply.reject_text(e.what());
      }
      return;
    }
  } else if (commands::dispatch_command(commands_, request, app_)) {
    return;
  }
  request.reply.reject_text(commands::not_found_text(request.name));
}

// The handlers keep a reference to the app, which must outlive them.
void add_event_plugin(Router& router, ShellApp& app) {
  router.add_plugin_command("plugin:event|listen", [&app](const PageContext& page,
                                                          commands::CommandRequest& request) {
    const commands::Arguments args(request.name, request.payload);
    std::string event = args.text("event");
    const auto handler = args.record<uint64_t>("handler");
    // The id answered here is what the page later passes back as "eventId" to stop listening.
    const uint32_t id = app.bus().listen_page(std::move(event), page.sink, handler);
    request.reply.resolve(json::to_json(id));
  });
  router.add_plugin_command(
      "plugin:event|unlisten", [&app](const PageContext& page, commands::CommandRequest& request) {
        const commands::Arguments args(request.name, request.payload);
        // The name read here is not used further: the page and the id pick the listener.
        args.text("event");
        // A page reaches only its own listeners, never a back-end one such as a stream's abort.
        app.bus().unlisten_page(page.sink.lock().get(), args.record<uint32_t>("eventId"));
        request.reply.resolve("null");
      });
  router.add_plugin_command("plugin:event|emit", [&app](const PageContext&,
                                                        commands::CommandRequest& request) {
    const commands::Arguments args(request.name, request.payload);
    const std::string event = args.text("event");
    const json::JsonValue* payload = args.find("payload");  // absent: the event carries null
    // The payload is turned back into JSON text, the form in which the bus takes it.
    app.bus().emit(event, payload ? json::to_json(*payload) : "null");
    request.reply.resolve("null");
  });
}

}  // namespace karvelo::shell
