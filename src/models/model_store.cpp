// The model store operations over the models tree; see model_store.h.
#include "models/model_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/files.h"
#include "app/lifecycle.h"
#include "json/utf8.h"
#include "models/folder_claim.h"
#include "models/record_writer.h"
#include "models/split_part.h"

namespace karvelo::models {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCopiedModelFile = "model.gguf";

// The entries of `folder` in file-system order, each with whether it is a folder (a symbolic
// link is not), or the failure to enumerate it.
struct Entry {
  std::string name;
  bool is_folder;
};

// Rejects a name that is not valid UTF-8.
std::optional<Error> unreadable(const Entry& entry) {
  if (!json::find_utf8_fault(entry.name)) return std::nullopt;
  return Error::rejection("a name in the models folder is not valid UTF-8: " +
                          json::repair_utf8(entry.name));
}

Result<std::vector<Entry>> entries_of(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  std::vector<Entry> entries;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const bool is_folder = it->is_directory() && !it->is_symlink();
    entries.push_back({it->path().filename().native(), is_folder});
  }
  if (error) return Error("couldn't read " + folder.string() + ": " + app::os_text(error));
  return entries;
}

Error fault(std::string_view step, const fs::path& path, std::string_view reason) {
  return Error::rejection("couldn't " + std::string(step) + " " + path.string() + ": " +
                          std::string(reason));
}

Error fault(std::string_view step, const fs::path& path, const std::error_code& error) {
  return fault(step, path, app::os_text(error));
}

std::error_code last_error() { return {errno, std::system_category()}; }

// The granted file, opened once for both its check and its copy: never through a link, and
// never blocking on a FIFO or a device (which the copy refuses).
struct OpenedSource {
  std::error_code error;  // why it could not be opened, when fd is negative
  app::Descriptor fd;
};

OpenedSource open_source(const shell::GrantedPath& granted) {
  std::error_code error;
  app::Descriptor fd = granted.open(O_RDONLY | O_NONBLOCK, error);
  return {error, std::move(fd)};
}

// Copies the regular file `from` (the granted `source`) to `name` in `folder`. The copy is a
// new file renamed over what was there: a model in use stays mapped whole by the generation
// that reads it, where a write into it would cut the mapping short under the reader.
std::optional<Error> copy_model_file(const OpenedSource& from, const fs::path& source,
                                     const fs::path& folder, const std::string& name) {
  if (from.fd.get() < 0) return fault("copy", source, from.error);
  struct stat info {};
  if (::fstat(from.fd.get(), &info) != 0) return fault("copy", source, last_error());
  if (!S_ISREG(info.st_mode)) return fault("copy", source, "not a regular file");
  const app::Descriptor into(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (into.get() < 0) return fault("copy", source, last_error());
  std::error_code error;
  // The model file is data: no executable or set-id bit is kept.
  app::ReplacementFile copy = app::ReplacementFile::create(into.get(), name, 0666, error);
  if (!error) error = app::copy_all(from.fd.get(), copy.fd());
  if (!error) error = copy.place();
  if (error) return fault("copy", source, error);
  return std::nullopt;
}

}  // namespace

Result<std::vector<ModelListItem>> list_models(const ModelFolders& folders, const LineSink& print) {
  std::error_code ignored;
  if (!fs::is_directory(folders.models, ignored)) return std::vector<ModelListItem>{};
  auto models = entries_of(folders.models);
  if (!models) return models.error();
  std::vector<ModelListItem> items;
  for (const Entry& model : models.value()) {
    if (!model.is_folder) continue;
    if (auto refused = unreadable(model)) return *refused;
    auto tags = entries_of(folders.models / model.name);
    if (!tags) return tags.error();
    for (const Entry& tag : tags.value()) {
      if (!tag.is_folder) continue;
      if (auto refused = unreadable(tag)) return *refused;
      auto info = read_model_info(folders, model.name, tag.name);
      if (!info) {
        if (info.error().rejects_command()) return info.error();
        print("Some(" + info.error().message() + ")");
        continue;
      }
      auto details = read_gguf_details(folders, model.name, tag.name);
      if (!details) {
        if (details.error().rejects_command()) return details.error();
        print("Some(" + details.error().message() + ")");
        continue;
      }
      items.push_back({model.name + ":" + tag.name, model.name, tag.name, std::move(info).value(),
                       std::move(details).value()});
    }
  }
  return items;
}

Result<std::vector<std::string>> list_custom_models(const ModelFolders& folders) {
  const fs::path custom = folders.models / kCustomModel;
  std::error_code error;
  if (!app::ensure_folder(custom, error)) {
    return Error::rejection(std::string(kFolderNotCreated));
  }
  auto entries = entries_of(custom);
  if (!entries) return entries.error();
  std::vector<std::string> names;
  for (Entry& entry : entries.value()) {
    if (auto refused = unreadable(entry)) return *refused;
    names.push_back(std::move(entry.name));
  }
  return names;
}

Result<std::string> remove_model(const ModelFolders& folders, std::string_view model,
                                 std::string_view tag) {
  auto folder = model_dir(folders, model, tag);
  if (!folder) return folder.error();
  // A download or an import writing the folder would go on writing into a removed one.
  const auto claim = FolderClaim::take(folder.value());
  if (!claim) return Error::rejection(std::string(kFolderBusy));
  std::error_code error;
  if (!fs::exists(folder.value(), error)) return Error(std::string(kModelNotFound));
  fs::remove_all(folder.value(), error);
  if (error)
    return Error("couldn't remove " + folder.value().string() + ": " + app::os_text(error));
  return std::string("success");
}

Result<std::string> copy_custom_model(const ModelFolders& folders, const ModelArgs& args,
                                      const shell::GrantedPath& source, const Info& param) {
  // One part of a split model is refused before anything is claimed, written or copied, by
  // what the file that is then copied holds.
  const OpenedSource from = open_source(source);
  if (from.fd.get() >= 0) {
    if (auto refused = refuse_split_part(from.fd.get(), source.path().filename().string());
        !refused) {
      return refused.error();
    }
  }
  auto folder = model_dir(folders, args.model, args.tag);
  if (!folder) return Error::rejection(folder.error().message());
  // Claimed before the record is looked for, so no download installs one in between.
  const auto claim = FolderClaim::take(folder.value());
  if (!claim) return Error::rejection(std::string(kFolderBusy));
  if (auto existing = read_model_info(folders, args.model, args.tag)) {
    return Error::rejection(std::string(kModelExists));
  } else if (existing.error().rejects_command()) {
    return existing.error();
  }
  std::error_code error;
  if (!app::ensure_folder(folder.value(), error)) {
    return Error::rejection(std::string(kFolderNotCreated));
  }

  Info stored = param;
  stored.filename = std::string(kCopiedModelFile);
  // The record's write failure rejects with the failure's own text.
  if ((error = write_record(folder.value(), kRecordTempFile, write_info_json(stored)))) {
    return Error::rejection(app::os_text(error));
  }
  if (auto failed =
          copy_model_file(from, source.path(), folder.value(), std::string(kCopiedModelFile))) {
    return *failed;
  }
  if ((error = install_record(folder.value()))) {
    return fault("rename", folder.value() / kRecordTempFile, error);
  }
  return std::string();
}

}  // namespace karvelo::models
