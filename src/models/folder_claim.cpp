// The claimed model folders; see folder_claim.h.
#include "models/folder_claim.h"

#include <mutex>
#include <set>

namespace karvelo::models {
namespace {

// A process-wide set under one mutex holds the claimed folders: take inserts a path, giving
// nothing if it was already there, and the destructor erases it.
struct Claims {
  std::mutex mutex;  // guards folders
  std::set<std::filesystem::path> folders;
};

Claims& claims() {
  static Claims instance;
  return instance;
}

}  // namespace

std::optional<FolderClaim> FolderClaim::take(const std::filesystem::path& folder) {
  Claims& all = claims();
  std::lock_guard lock(all.mutex);
  if (!all.folders.insert(folder).second) return std::nullopt;
  return FolderClaim(folder);
}

FolderClaim::~FolderClaim() {
  // The temporary that take moves from dies while take still holds the mutex, so locking here
  // would deadlock.
  if (folder_.empty()) return;
  Claims& all = claims();
  std::lock_guard lock(all.mutex);
  all.folders.erase(folder_);
}

}  // namespace karvelo::models
