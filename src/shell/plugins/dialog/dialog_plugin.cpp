// The dialog plugin's commands; see dialog_plugin.h.
#include "shell/plugins/dialog/dialog_plugin.h"

#include <memory>

#include "app/console.h"
#include "commands/arguments.h"
#include "json/writer.h"

namespace karvelo::shell {

// The header declares the filter, so its form lives beside it in this namespace, where the
// record reader looks for it.
constexpr auto json_record(json::For<FileFilter>) {
  return json::record("DialogFilter", json::required("name", &FileFilter::name),
                      json::required("extensions", &FileFilter::extensions));
}

namespace {

// Each key is optional, so a page may leave it out; add_dialog_command picks the value that stands
// in for it.
struct DialogOptions {
  std::optional<std::vector<FileFilter>> filters;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::optional<bool> directory;
  std::optional<bool> multiple;
  std::optional<bool> recursive;
};

constexpr auto json_record(json::For<DialogOptions>) {
  return json::record("DialogOptions", json::optional("filters", &DialogOptions::filters),
                      json::optional("title", &DialogOptions::title),
                      json::optional("defaultPath", &DialogOptions::default_path),
                      json::optional("directory", &DialogOptions::directory),
                      json::optional("multiple", &DialogOptions::multiple),
                      json::optional("recursive", &DialogOptions::recursive));
}

// Registers one command; open and save share this body and differ only in kind. The handler keeps
// references to provider and chosen, so both must live as long as the router holds it.
void add_dialog_command(Router& router, DialogProvider& provider, ChosenPaths& chosen,
                        const char* key, DialogRequest::Kind kind) {
  router.add_plugin_command(
      key, [&provider, &chosen, kind](const PageContext&, commands::CommandRequest& request) {
        const commands::ArgumentReader args(request.name, request.payload);
        DialogOptions options;
        // Without "options" the defaults stand: no title, no filters, no proposed path, a single
        // file.
        if (args.find("options")) options = args.record<DialogOptions>("options");
        // directory and multiple count only for open. A save that sends them is still treated as
        // one file, in the chooser as well as in the answer.
        const bool open = kind == DialogRequest::Kind::kOpen;
        DialogRequest dialog{kind,
                             options.title.value_or(""),
                             options.filters.value_or(std::vector<FileFilter>{}),
                             options.default_path.value_or(""),
                             open && options.directory.value_or(false),
                             open && options.multiple.value_or(false)};
        const bool recursive = options.recursive.value_or(false);
        // The provider may answer long after this handler has returned, so the reply must outlive
        // the request. DialogDone is a std::function, whose target must be copyable, hence a
        // shared pointer that the copies have in common.
        auto reply = std::make_shared<commands::Reply>(std::move(request.reply));
        provider.run(
            dialog, [reply, &chosen, dialog, recursive](std::vector<std::filesystem::path> paths) {
              // A cancel and a dialog that could not be shown look the same to the page: null.
              if (paths.empty()) {
                reply->resolve("null");
                return;
              }
              // A provider may hand over more than was asked for. Cutting the list before the loop
              // keeps the extra paths out of chosen: "/a" and "/b" for a single choice record only
              // "/a".
              if (!dialog.multiple) paths.resize(1);
              std::vector<std::string> texts;
              // Each path is recorded in chosen before the reply is settled, so the page never
              // holds an answer whose path is not yet recorded.
              for (const auto& path : paths) {
                if (dialog.kind == DialogRequest::Kind::kSave) {
                  chosen.add_saved_file(path);
                } else if (dialog.directory) {
                  chosen.add_opened_folder(path, recursive);
                } else {
                  chosen.add_opened_file(path);
                }
                texts.push_back(path.string());
              }
              // The form follows the request, not the number of paths: one file chosen with
              // multiple set still gives a list, ["/a"], and without it the plain string "/a".
              // front() relies on the early return for an empty list.
              reply->resolve(dialog.multiple ? json::to_json(texts) : json::to_json(texts.front()));
            });
      });
}

}  // namespace

void add_dialog_plugin(Router& router, DialogProvider& provider, ChosenPaths& chosen) {
  add_dialog_command(router, provider, chosen, "plugin:dialog|open", DialogRequest::Kind::kOpen);
  add_dialog_command(router, provider, chosen, "plugin:dialog|save", DialogRequest::Kind::kSave);
}

// Filters are joined by commas and extensions by spaces: Images with png and jpg after Markdown
// with md reads "Markdown (md), Images (png jpg)".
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
