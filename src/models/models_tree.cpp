// The models tree and its records; see models_tree.h.
#include "models/models_tree.h"

#include "app/files.h"
#include "json/parse.h"
#include "json/utf8.h"
#include "models/folder_claim.h"
#include "models/record_writer.h"

namespace karvelo::models {
namespace {

// Follows symbolic links, so a link whose target is gone counts as nothing there.
bool something_at(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

// Replaces the installed record with the catalogue's record for the model and tag, under the
// folder's claim; while a download or an import holds it, the record is left as it is.
std::optional<Error> refresh_from_catalogue(const ModelFolders& folders, std::string_view model,
                                            std::string_view tag,
                                            const std::filesystem::path& record) {
  // Tested before the claim is taken, so an unknown resource folder rejects even while a download
  // holds the folder. An empty path joined with the model name would otherwise give a path
  // relative to the working directory.
  if (folders.catalogue.empty()) return Error::rejection(std::string(kResourceDirUnresolved));
  const auto claim = FolderClaim::take(record.parent_path());
  // No error here means "carry on": read_model_info goes on to read the installed record.
  if (!claim) return std::nullopt;
  // The bytes are copied across unparsed; it is the read of the installed record afterwards that
  // checks their encoding and JSON.
  const app::FileRead source = app::read_whole_file(folders.catalogue / model / tag / kRecordFile);
  // A plain failure rather than a rejection, so list_models prints a line and skips this model
  // instead of ending the whole listing.
  if (source.failed != app::ReadStep::kNone) return Error(app::os_text(source.error));
  if (const std::error_code error = write_record(record.parent_path(), kRecordFile, source.bytes)) {
    return Error(app::os_text(error));
  }
  return std::nullopt;
}

}  // namespace

Result<ModelFolders> ModelFolders::from(const app::AppPaths& paths) {
  if (paths.app_data_dir.empty()) return Error::rejection(std::string(kAppDataDirUnresolved));
  ModelFolders folders;
  folders.models = paths.app_data_dir / "models";
  // Joining an empty folder with "models" would give the non-empty relative path "models", and the
  // empty() test in refresh_from_catalogue would no longer see that the folder is unknown.
  if (!paths.resource_dir.empty()) folders.catalogue = paths.resource_dir / "models";
  return folders;
}

bool is_single_component(std::string_view name) {
  // The length 4 is spelled out because the set ends in a NUL, where a plain C string would stop.
  // "llama:7b" is refused for its colon, which also lets the "model:tag" names of list_models
  // divide in just one way.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool is_record_file(std::string_view name) {
  for (const std::string_view record : {kRecordFile, kRecordTempFile}) {
    if (name == record || app::is_replacement_temporary(name, record)) return true;
  }
  return false;
}

Result<std::filesystem::path> model_dir(const ModelFolders& folders, std::string_view model,
                                        std::string_view tag) {
  // Both names are checked before joining: ".." would climb out of the tree, and a name starting
  // with "/" would replace the models folder altogether.
  if (!is_single_component(model) || !is_single_component(tag)) {
    return Error(std::string(kModelNotFound));
  }
  return folders.models / model / tag;
}

Result<Info> read_info_file(const std::filesystem::path& path) {
  // Asked separately so that an absent record has its own answer; a file removed between this test
  // and the read fails as "couldn't open" instead.
  if (!something_at(path)) return Error(std::string(kModelNotFound));
  const app::FileRead file = app::read_whole_file(path);
  if (file.failed == app::ReadStep::kOpen) {
    return Error("couldn't open " + path.string() + ": " + app::os_text(file.error));
  }
  if (file.failed == app::ReadStep::kRead) {
    return Error("couldn't read " + path.string() + ": " + app::os_text(file.error));
  }
  if (json::find_utf8_fault(file.bytes)) {
    return Error("couldn't read " + path.string() + ": stream did not contain valid UTF-8");
  }
  auto info = json::parse<Info>(file.bytes);
  if (!info) return Error("couldn't parse " + path.string() + ": " + info.error().message());
  return std::move(info).value();
}

Result<Info> read_model_info(const ModelFolders& folders, std::string_view model,
                             std::string_view tag) {
  auto folder = model_dir(folders, model, tag);
  if (!folder) return folder.error();
  const std::filesystem::path record = folder.value() / kRecordFile;
  // Must come before the refresh, which would otherwise write a catalogue record into a folder
  // that has none, making the model look installed.
  if (!something_at(record)) return Error(std::string(kModelNotFound));
  // An imported model's record is written by copy_custom_model, so the catalogue must not replace
  // it.
  if (model != kCustomModel) {
    if (auto failed = refresh_from_catalogue(folders, model, tag, record)) return *failed;
  }
  return read_info_file(record);
}

Result<std::filesystem::path> gguf_path_in(const std::filesystem::path& folder, const Info& info) {
  // "../x.gguf" falls to the first test for its slash; "MODEL.json" passes that one and falls to
  // the second.
  if (!is_single_component(info.filename) || is_record_file(info.filename)) {
    return Error(std::string(kGgufFileNotFound));
  }
  return folder / info.filename;
}

Result<std::filesystem::path> model_file_path(const ModelFolders& folders, std::string_view model,
                                              std::string_view tag) {
  auto info = read_model_info(folders, model, tag);
  if (!info) return info.error();
  // The folder surely has a value here, since read_model_info has already failed for names
  // model_dir refuses.
  return gguf_path_in(model_dir(folders, model, tag).value(), info.value());
}

Result<GgufDetails> read_gguf_details(const ModelFolders& folders, std::string_view model,
                                      std::string_view tag) {
  auto folder = model_dir(folders, model, tag);
  if (!folder) return folder.error();
  std::error_code ignored;
  if (!std::filesystem::is_directory(folder.value(), ignored)) {
    return Error(std::string(kModelNotFound));
  }
  // Reads, and for catalogue models refreshes, the record again even when the caller has just done
  // so, as list_models does; the file name used is the one from this reading.
  auto info = read_model_info(folders, model, tag);
  if (!info) return info.error();
  auto path = gguf_path_in(folder.value(), info.value());
  if (!path) return path.error();
  return read_gguf_file_details(path.value());
}

}  // namespace karvelo::models
