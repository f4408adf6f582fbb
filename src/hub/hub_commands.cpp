// The hub command bodies; see hub_commands.h.
#include "hub/hub_commands.h"

#include "app/console.h"
#include "hub/download_commands.h"
#include "hub/hub_search.h"
#include "hub/hub_settings.h"

namespace karvelo::hub {
namespace {

using commands::Arguments;
using commands::Outcome;

// The list, or the failure's text (after its line), which the page shows as the reason.
template <class T>
Outcome list_or_reason(const HubResult<std::vector<T>>& result) {
  // An empty list counts as success too: a search that finds nothing resolves, and only a failure
  // goes on to the lines below.
  if (result) return Outcome::resolve(result.value());
  app::print_line(result.error().message());
  return Outcome::reject_text(result.error().message());
}

Outcome search_model_repo(const Arguments& args) {
  const std::string keyword = args.text("keyword");
  const std::string from = args.text("from");
  app::print_line("search_model_repo: keyword: " + keyword + ", from: " + from);
  const auto hub = hub_named(from);
  // Decided before the settings are read or a request is sent. The match is exact, so
  // "HuggingFace" ends here as well, and the page gets null instead of a reason.
  if (!hub) {
    app::print_line("from: " + from);
    return Outcome::reject_null();
  }
  // The shared pointer from hub_settings is a temporary that lives until this whole statement
  // ends, which keeps the settings alive while the request blocks. Binding the dereferenced
  // settings to a reference beforehand would lose that hold.
  return list_or_reason(
      search_repositories(*hub_settings(args.app()), *hub, keyword, HubCall::of(args.app())));
}

Outcome search_model_files(const Arguments& args) {
  const std::string repo_id = args.text("repoId");
  const std::string from = args.text("from");
  const auto hub = hub_named(from);
  if (!hub) {
    app::print_line("from: " + from);
    return Outcome::reject_null();
  }
  return list_or_reason(
      list_gguf_files(*hub_settings(args.app()), *hub, repo_id, HubCall::of(args.app())));
}

}  // namespace

void register_hub_commands(commands::CommandTable& table) {
  table.add("search_model_repo", commands::CommandMode::kLongTask, search_model_repo);
  table.add("search_model_files", commands::CommandMode::kLongTask, search_model_files);
  register_download_commands(table);
}

}  // namespace karvelo::hub
