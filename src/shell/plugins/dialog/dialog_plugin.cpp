// The dialog plugin's commands; see dialog_plugin.h.
#include "shell/plugins/dialog/dialog_plugin.h"

#include <memory>

#include "app/console.h"
#include "commands/arguments.h"
#include "json/writer.h"

namespace karvelo::shell {

struct DialogOptions {
  std::optional<std::vector<FileFilter>> filters;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
};

constexpr auto json_record(json::For<FileFilter>) {
  return json::record("DialogFilter", json::required("name", &FileFilter::name),
                      json::required("extensions", &FileFilter::extensions));
}

constexpr auto json_record(json::For<DialogOptions>) {
  return json::record("DialogOptions", json::optional("filters", &DialogOptions::filters),
                      json::optional("title", &DialogOptions::title),
                      json::optional("defaultPath", &DialogOptions::default_path));
}

namespace {

void add_dialog_command(Router& router, DialogProvider& provider, ChosenPaths& chosen,
                        const char* key, DialogRequest::Kind kind) {
  router.add_plugin_command(
      key, [&provider, &chosen, kind](const PageContext&, commands::CommandRequest& request) {
        const commands::ArgumentReader args(request.name, request.payload);
        DialogOptions options;
        if (args.find("options")) options = args.record<DialogOptions>("options");
        DialogRequest dialog{kind, options.title.value_or(""),
                             options.filters.value_or(std::vector<FileFilter>{}),
                             options.default_path.value_or("")};
        auto reply = std::make_shared<commands::Reply>(std::move(request.reply));
        provider.run(dialog, [reply, &chosen, kind](std::optional<std::filesystem::path> path) {
          if (!path) {
            reply->resolve("null");
            return;
          }
          if (kind == DialogRequest::Kind::kSave) chosen.add(*path);
          reply->resolve(json::to_json(path->string()));
        });
      });
}

}  // namespace

void add_dialog_plugin(Router& router, DialogProvider& provider, ChosenPaths& chosen) {
  add_dialog_command(router, provider, chosen, "plugin:dialog|open", DialogRequest::Kind::kOpen);
  add_dialog_command(router, provider, chosen, "plugin:dialog|save", DialogRequest::Kind::kSave);
}

std::string describe_filters(const std::vector<FileFilter>& filters) {
  std::string text;
  for (const FileFilter& filter : filters) {
    if (!text.empty()) text += ", ";
    text += filter.name + " (";
    for (std::size_t i = 0; i < filter.extensions.size(); ++i) {
      if (i) text += ' ';
      text += filter.extensions[i];
    }
    text += ')';
  }
  return text.empty() ? "no filters" : text;
}

}  // namespace karvelo::shell
