// The claimed model folders; see download_claims.h.
#include "hub/download_claims.h"

#include <mutex>
#include <set>

namespace karvelo::hub {
namespace {

// Keeps one set of paths under a mutex: take inserts a folder, and the destructor of the claim
// holding it erases it.
struct Claims {
  std::mutex mutex;  // guards folders
  std::set<std::filesystem::path> folders;
};

Claims& claims() {
  static Claims instance;
  return instance;
}

}  // namespace

std::optional<DownloadClaim> DownloadClaim::take(const std::filesystem::path& folder) {
  Claims& all = claims();
  std::lock_guard lock(all.mutex);
  // Lookup and insertion are one step under the lock, so two simultaneous calls cannot both claim
  // a folder.
  if (!all.folders.insert(folder).second) return std::nullopt;
  return DownloadClaim(folder);
}

DownloadClaim::~DownloadClaim() {
  // A moved-from claim leaves the entry to its new holder.
  if (folder_.empty()) return;
  Claims& all = claims();
  std::lock_guard lock(all.mutex);
  all.folders.erase(folder_);
}

}  // namespace karvelo::hub
