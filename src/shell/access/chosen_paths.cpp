// The file dialogs' recent choices; see chosen_paths.h.
#include "shell/access/chosen_paths.h"

#include <algorithm>

#include "shell/access/access_scope.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

// Callers hold the mutex. A path chosen twice takes two places, and the 17th choice pushes out the
// first.
template <typename T>
void keep(std::deque<T>& list, T item) {
  list.push_back(std::move(item));
  if (list.size() > ChosenPaths::kKept) list.pop_front();
}

// Whether `path` is `folder` or lies in it: anywhere below when `recursive`, else directly.
bool lies_in(const fs::path& path, const fs::path& folder, bool recursive) {
  // For the folder "/m/a" without `recursive`, "/m/a/x" lies in it and "/m/a/b/x" does not.
  if (recursive) return path_lies_in(path, folder);
  return path == folder || path.parent_path() == folder;
}

}  // namespace

void ChosenPaths::add_saved_file(const fs::path& path) {
  // Resolved before the lock is taken, so other threads wait only for the change to the list.
  auto resolved = resolve_scope_path(path.string());
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  keep(saved_, std::move(*resolved));
}

void ChosenPaths::add_opened_file(const fs::path& path) {
  auto resolved = resolve_scope_path(path.string());
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  keep(opened_, std::move(*resolved));
}

void ChosenPaths::add_opened_folder(const fs::path& path, bool recursive) {
  auto resolved = resolve_scope_path(path.string());
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  keep(folders_, Folder{std::move(*resolved), recursive});
}

bool ChosenPaths::contains(const fs::path& resolved) const {
  std::lock_guard lock(mutex_);
  return std::find(saved_.begin(), saved_.end(), resolved) != saved_.end();
}

// Compares paths as given, so an unresolved path can miss its recorded form.
bool ChosenPaths::permits(const fs::path& resolved, Use use) const {
  std::lock_guard lock(mutex_);
  const auto listed = [&](const std::deque<fs::path>& list) {
    return std::find(list.begin(), list.end(), resolved) != list.end();
  };
  // kChange is tested against neither file list, so only a chosen folder can permit it. Saving
  // does not grant reading, nor opening writing.
  if (use == Use::kWrite && listed(saved_)) return true;
  if (use == Use::kRead && listed(opened_)) return true;
  // Folders permit every use alike.
  return std::any_of(folders_.begin(), folders_.end(), [&](const Folder& folder) {
    return lies_in(resolved, folder.path, folder.recursive);
  });
}

}  // namespace karvelo::shell
