// The router and the event plugin; see router.h.
#include "shell/router.h"

#include "json/writer.h"

namespace karvelo::shell {

Router::Router(ShellApp& app, const commands::CommandTable& commands)
    : app_(app), commands_(commands) {}

void Router::add_plugin_command(std::string key, PluginCommand command) {
  plugins_.insert_or_assign(std::move(key), std::move(command));
}

void Router::handle(const PageContext& page, commands::CommandRequest request) {
  if (request.name.starts_with("plugin:")) {
    auto it = plugins_.find(request.name);
    if (it != plugins_.end()) {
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

void add_event_plugin(Router& router, ShellApp& app) {
  router.add_plugin_command("plugin:event|listen", [&app](const PageContext& page,
                                                          commands::CommandRequest& request) {
    const commands::Arguments args(request.name, request.payload);
    std::string event = args.text("event");
    const auto handler = args.record<uint64_t>("handler");
    const uint32_t id = app.bus().listen_page(std::move(event), page.sink, handler);
    request.reply.resolve(json::to_json(id));
  });
  router.add_plugin_command("plugin:event|unlisten", [&app](const PageContext&,
                                                            commands::CommandRequest& request) {
    const commands::Arguments args(request.name, request.payload);
    args.text("event");
    app.bus().unlisten(args.record<uint32_t>("eventId"));
    request.reply.resolve("null");
  });
  router.add_plugin_command("plugin:event|emit", [&app](const PageContext&,
                                                        commands::CommandRequest& request) {
    const commands::Arguments args(request.name, request.payload);
    const std::string event = args.text("event");
    const json::JsonValue* payload = args.find("payload");  // absent: the event carries null
    app.bus().emit(event, payload ? json::to_json(*payload) : "null");
    request.reply.resolve("null");
  });
}

}  // namespace karvelo::shell
