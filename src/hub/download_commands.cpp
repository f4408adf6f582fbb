// The download command bodies; see download_commands.h.
#include "hub/download_commands.h"

#include <optional>

#include "app/files.h"
#include "hub/download.h"
#include "json/utf8.h"
#include "models/info.h"
#include "models/model_store.h"
#include "models/models_tree.h"
#include "models/split_part.h"
#include "net/url/url.h"
#include "text/percent_decode.h"

namespace karvelo::hub {
namespace {

using commands::Arguments;
using commands::Outcome;

// The catalogue's MODEL.json text for the model and tag, unparsed.
HubResult<std::string> read_catalogue_entry(const app::AppPaths& paths,
                                            const models::ModelArgs& args) {
  if (paths.resource_dir.empty()) return HubError("failed to get resource_dir");
  if (!models::is_single_component(args.model) || !models::is_single_component(args.tag)) {
    return HubError(std::string(models::kModelNotFound));
  }
  const auto path = paths.resource_dir / "models" / args.model / args.tag / models::kRecordFile;
  app::FileRead file = app::read_whole_file(path);
  if (file.failed == app::ReadStep::kOpen) {
    return HubError("couldn't open: " + app::os_text(file.error));
  }
  if (file.failed == app::ReadStep::kRead || json::find_utf8_fault(file.bytes)) {
    return HubError("couldn't read: " + (file.failed == app::ReadStep::kRead
                                             ? app::os_text(file.error)
                                             : std::string("stream did not contain valid UTF-8")));
  }
  return std::move(file.bytes);
}

// The refusal of an address whose file is one part of a split model, before anything is
// fetched: only a model stored as one file can be installed.
std::optional<std::string> refusal_of_part(const std::string& address) {
  if (address.empty()) return std::nullopt;
  auto url = net::parse_url(address);
  const std::string path = url ? url->path() : address;
  const std::string name = text::percent_decode(path.substr(path.find_last_of('/') + 1));
  const auto part = models::split_part_named(name);
  if (!part) return std::nullopt;
  return models::split_part_refusal(name, *part);
}

// The routine's end as the command's answer: "" or the reason nothing was installed.
Outcome settled(const HubResult<std::string>& routine) {
  if (!routine) return Outcome::reject_text(routine.error().message());
  return Outcome::resolve(routine.value());
}

Outcome download_model(const Arguments& arguments) {
  const std::string id = arguments.text("id");
  const auto args = arguments.record<models::ModelArgs>("args");
  app::AppHandle& handle = arguments.app();
  auto entry = read_catalogue_entry(handle.paths(), args);
  if (!entry) return Outcome::reject_text(entry.error().message());
  return settled(download_with_progress(handle, id, args, entry.value()));
}

Outcome download_custom_model(const Arguments& arguments) {
  const std::string id = arguments.text("id");
  const auto args = arguments.record<models::ModelArgs>("args");
  const auto param = arguments.record<models::Info>("param");
  app::AppHandle& handle = arguments.app();
  for (const std::string* address : {&param.url, &param.url_cn}) {
    if (auto refused = refusal_of_part(*address)) return Outcome::reject_text(*refused);
  }
  if (auto folders = models::ModelFolders::from(handle.paths())) {
    if (models::read_model_info(folders.value(), args.model, args.tag)) {
      return Outcome::reject_text(models::kModelExists);
    }
  }
  return settled(download_with_progress(handle, id, args, models::write_info_json(param)));
}

}  // namespace

void register_download_commands(commands::CommandTable& table) {
  // A download holds its thread for the whole transfer: each runs on a thread of its own.
  table.add("download_model", commands::CommandMode::kLongTask, download_model);
  table.add("download_custom_model", commands::CommandMode::kLongTask, download_custom_model);
}

}  // namespace karvelo::hub
