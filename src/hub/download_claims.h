// The model folders that running downloads are writing, so that two downloads never write one
// folder's files at once. Process-wide; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace karvelo::hub {

// Holds one model folder for a running download; releases it when destroyed. Move-only.
class DownloadClaim {
 public:
  // Claims `folder`, or answers nothing when another download holds it.
  static std::optional<DownloadClaim> take(const std::filesystem::path& folder);
  DownloadClaim(DownloadClaim&& other) noexcept : folder_(std::move(other.folder_)) {
    other.folder_.clear();
  }
  DownloadClaim& operator=(DownloadClaim&&) = delete;
  DownloadClaim(const DownloadClaim&) = delete;
  ~DownloadClaim();

 private:
  explicit DownloadClaim(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;  // empty once moved from
};

}  // namespace karvelo::hub
