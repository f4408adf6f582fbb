// The models tree: a folder per model name and tag under the application-data folder's
// "models", each holding "MODEL.json" (an Info) and the GGUF file it names, and the read-only
// catalogue of the same records under the resource folder. Every operation here is
// synchronous, answers its result or an Error, and touches only the files it names. Nothing
// guards the tree: calls from any number of threads may run at once (the catalogue refresh
// replaces a record by renaming, so a concurrent read never meets half a record).
#pragma once

#include <filesystem>
#include <string_view>

#include "app/paths.h"
#include "app/temporary_journal.h"
#include "models/error.h"
#include "models/gguf_details.h"
#include "models/info.h"

namespace karvelo::models {

inline constexpr std::string_view kCustomModel = "custom";
inline constexpr std::string_view kRecordFile = "MODEL.json";
// The sweep of what a killed download left knows it by this name (temporary_journal.h).
inline constexpr std::string_view kRecordTempFile = app::kDownloadRecordTemporary;
// Rejections when a folder the models layer needs cannot be resolved.
inline constexpr std::string_view kAppDataDirUnresolved = "failed to get app_data_dir";
inline constexpr std::string_view kResourceDirUnresolved = "failed to get resource_dir";

// The two folders the layer works in.
struct ModelFolders {
  std::filesystem::path models;     // application-data folder / "models"
  std::filesystem::path catalogue;  // resource folder / "models"; empty when unresolved

  // From the application's folders. Rejects with kAppDataDirUnresolved when the
  // application-data folder is unknown; an unknown resource folder leaves `catalogue` empty.
  static Result<ModelFolders> from(const app::AppPaths& paths);
};

// Whether `name` names exactly one folder: not empty, not "." or "..", and free of "/", "\",
// ":" and NUL.
bool is_single_component(std::string_view name);

// Whether `name` is one of the files a model folder keeps its record in: "MODEL.json",
// "MODEL.json.temp", or the temporary file that replacing either writes beside it. Exact bytes,
// as the file system compares names.
bool is_record_file(std::string_view name);

// models / model / tag, without looking at the disk. Fails with kModelNotFound unless both
// names are single components.
Result<std::filesystem::path> model_dir(const ModelFolders& folders, std::string_view model,
                                        std::string_view tag);

// The installed model's record. For every model name but "custom" the catalogue's record for
// that model and tag first replaces the installed one, on every call but while a download or an
// import holds the folder's claim (folder_claim.h), when the record is read as it stands. Fails
// with kModelNotFound for invalid names or when no "MODEL.json" exists (nothing is copied then);
// with the system's text when the catalogue copy fails (no catalogue record, say; the
// installed record stays as it was); rejects with kResourceDirUnresolved when the catalogue
// folder is unknown; and fails as read_info_file does.
Result<Info> read_model_info(const ModelFolders& folders, std::string_view model,
                             std::string_view tag);

// The record in the file at `path`, as it stands. Fails with kModelNotFound when nothing
// exists there, "couldn't open <path>: <reason>", "couldn't read <path>: <reason>" (also for
// text that is not UTF-8) or "couldn't parse <path>: <JSON reader's text>" (only whitespace
// may follow the value).
Result<Info> read_info_file(const std::filesystem::path& path);

// `folder` / the record's "filename", which must be a single component other than a record
// file (is_record_file), so that no record points outside its model folder or at a record;
// fails with kGgufFileNotFound otherwise.
Result<std::filesystem::path> gguf_path_in(const std::filesystem::path& folder, const Info& info);

// The installed model's GGUF path (the file is not looked for): reads the record again with
// read_model_info, passing on its failure, then gguf_path_in.
Result<std::filesystem::path> model_file_path(const ModelFolders& folders, std::string_view model,
                                              std::string_view tag);

// The GGUF details of an installed model. Fails with kModelNotFound when the model folder is
// absent, with the failure of read_model_info, with kGgufFileNotFound when the record's file
// is absent, unreadable or not GGUF, and rejects as read_gguf_file_details does.
Result<GgufDetails> read_gguf_details(const ModelFolders& folders, std::string_view model,
                                      std::string_view tag);

}  // namespace karvelo::models
