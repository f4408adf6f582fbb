// The model store operations behind the model commands: listing the installed models with
// their records and GGUF details, naming the imported models, deleting a model folder and
// importing a GGUF file under the model name "custom". Synchronous; an import holds its model
// folder's claim, and a listing that runs during an import may or may not show the model.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "models/error.h"
#include "models/gguf_details.h"
#include "models/info.h"
#include "models/model_args.h"
#include "models/models_tree.h"
#include "shell/access/granted_path.h"

namespace karvelo::models {

inline constexpr std::string_view kModelExists = "model already exists";
inline constexpr std::string_view kFolderNotCreated = "Could not create data directory";

// One entry of the model list.
struct ModelListItem {
  std::string name;  // model + ":" + tag
  std::string model;
  std::string tag;
  Info info;
  GgufDetails gguf;
};

constexpr auto json_record(json::For<ModelListItem>) {
  return json::record("ModelListItem",                                 //
                      json::required("name", &ModelListItem::name),    //
                      json::required("model", &ModelListItem::model),  //
                      json::required("tag", &ModelListItem::tag),      //
                      json::required("info", &ModelListItem::info),    //
                      json::required("gguf", &ModelListItem::gguf));
}

// Where the listing writes its line for each model folder it skips.
using LineSink = std::function<void(std::string_view line)>;

// Every model folder models / name / tag (folders only, symbolic links not followed, in the
// order the file system gives) whose record and GGUF details read; a folder whose record or
// details fail is skipped after the line "Some(" + the failure's text + ")". An absent models
// folder gives an empty list. Fails when a folder cannot be enumerated; rejects when a name is
// not valid UTF-8 or a GGUF file's details reject.
Result<std::vector<ModelListItem>> list_models(const ModelFolders& folders, const LineSink& print);

// The entry names of models / "custom", files as well as folders, in file-system order;
// creates the folder with its parents first when nothing exists there (rejecting with
// kFolderNotCreated when that fails). Fails when the folder cannot be enumerated; rejects for
// a name that is not valid UTF-8.
Result<std::vector<std::string>> list_custom_models(const ModelFolders& folders);

// Removes the model folder with everything in it and answers "success", holding the folder's
// claim. Fails for invalid names, an absent folder, or a removal that fails part-way (what was
// removed stays removed); rejects with kFolderBusy, removing nothing, while a download or an
// import writes the folder.
Result<std::string> remove_model(const ModelFolders& folders, std::string_view model,
                                 std::string_view tag);

// Imports the GGUF file `source` (a file the shell's gate let the page read; opened through
// it, so no link is followed anywhere on its path) as the model args.model / args.tag, holding
// the folder's claim: writes "MODEL.json.temp" (param with "filename" set to "model.gguf"),
// copies the regular file to a new "model.gguf" renamed over the one there, so that a model in
// use is never written into, then renames the record to "MODEL.json", answering "". Rejects,
// before anything is written, a file that is one part of a split model (refuse_split_part,
// split_part.h); then with kModelNotFound for invalid names, with kFolderBusy (writing
// nothing) while a download or another import writes the folder, with kModelExists (writing
// nothing) when the model's record reads, with kFolderNotCreated, and with
// "couldn't write|copy|rename <path>: <reason>"
// when a step fails; what was written before a failure stays.
Result<std::string> copy_custom_model(const ModelFolders& folders, const ModelArgs& args,
                                      const shell::GrantedPath& source, const Info& param);

}  // namespace karvelo::models
