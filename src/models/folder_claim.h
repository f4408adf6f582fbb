// The model folders that running downloads and imports are writing, so that two of them never
// write one folder's files at once. Every writer of a model folder takes its claim first: the
// download, the import, the catalogue refresh of a record and the removal of a model.
// Process-wide; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace karvelo::models {

// The refusal of a download or an import into a model folder that another one is writing.
inline constexpr std::string_view kFolderBusy =
    "a download or an import into this model folder is running";

// Holds one model folder for a running download or import; releases it when destroyed.
// Move-only.
class FolderClaim {
 public:
  // Claims `folder`, or answers nothing when another download or import holds it.
  static std::optional<FolderClaim> take(const std::filesystem::path& folder);
  FolderClaim(FolderClaim&& other) noexcept : folder_(std::move(other.folder_)) {
    other.folder_.clear();
  }
  FolderClaim& operator=(FolderClaim&&) = delete;
  FolderClaim(const FolderClaim&) = delete;
  ~FolderClaim();

 private:
  explicit FolderClaim(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;  // empty once moved from
};

}  // namespace karvelo::models
