// The model store command bodies and their reply forms; see model_commands.h.
#include "models/model_commands.h"

#include "app/console.h"
#include "models/model_args.h"
#include "models/model_store.h"
#include "models/models_tree.h"
#include "shell/access/granted_path.h"

namespace karvelo::models {
namespace {

using commands::Arguments;
using commands::CommandMode;
using commands::Outcome;

constexpr std::string_view kFileNotGranted =
    "path not allowed by the fs scope: the file to import was not checked";

// A failure in the command's ordinary reply form (`ordinary`), or the rejection with its text
// that ends any command.
Outcome failed(const Error& error, Outcome ordinary) {
  return error.rejects_command() ? Outcome::reject_text(error.message()) : std::move(ordinary);
}

// The body with the folders of the application it runs in, or the rejection when they cannot
// be resolved.
template <class Body>
commands::CommandBody with_folders(Body body) {
  return [body = std::move(body)](const Arguments& args) -> Outcome {
    auto folders = ModelFolders::from(args.app().paths());
    if (!folders) return Outcome::reject_text(folders.error().message());
    return body(args, folders.value());
  };
}

// A null answer for a value that cannot be read.
template <class T>
Outcome value_or_null(const Result<T>& result) {
  if (result) return Outcome::resolve(result.value());
  return failed(result.error(), Outcome::resolve_json("null"));
}

// The answer, or a rejection with null.
template <class T>
Outcome value_or_reject_null(const Result<T>& result) {
  if (result) return Outcome::resolve(result.value());
  return failed(result.error(), Outcome::reject_null());
}

}  // namespace

void register_model_commands(commands::CommandTable& table) {
  table.add("model_info", CommandMode::kTask,
            with_folders([](const Arguments& args, const ModelFolders& folders) {
              const auto model = args.record<ModelArgs>("args");
              return value_or_null(read_model_info(folders, model.model, model.tag));
            }));
  table.add("gguf_info", CommandMode::kTask,
            with_folders([](const Arguments& args, const ModelFolders& folders) {
              const std::string model = args.text("model");
              const std::string tag = args.text("tag");
              return value_or_null(read_gguf_details(folders, model, tag));
            }));
  table.add("model_list", CommandMode::kTask,
            with_folders([](const Arguments&, const ModelFolders& folders) {
              return value_or_reject_null(list_models(folders, app::print_line));
            }));
  table.add("list_custom_model_info", CommandMode::kTask,
            with_folders([](const Arguments&, const ModelFolders& folders) {
              return value_or_reject_null(list_custom_models(folders));
            }));
  table.add("delete_model", CommandMode::kTask,
            with_folders([](const Arguments& args, const ModelFolders& folders) {
              const std::string model = args.text("model");
              const std::string tag = args.text("tag");
              return value_or_reject_null(remove_model(folders, model, tag));
            }));
  // A copy of several gigabytes holds its thread for long: it runs on a thread of its own.
  table.add("copy_custom_model", CommandMode::kLongTask,
            with_folders([](const Arguments& args, const ModelFolders& folders) {
              const auto model = args.record<ModelArgs>("args");
              const auto param = args.record<Info>("param");
              // The file the gate granted, never the text the page sent.
              const auto* granted = args.grants<std::vector<shell::GrantedPath>>();
              if (!granted || granted->size() != 1) return Outcome::reject_text(kFileNotGranted);
              auto copied = copy_custom_model(folders, model, granted->front(), param);
              if (copied) return Outcome::resolve(copied.value());
              return Outcome::reject_text(copied.error().message());
            }));
}

}  // namespace karvelo::models
