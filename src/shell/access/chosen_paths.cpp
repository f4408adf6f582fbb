// The save dialog's recent choices; see chosen_paths.h.
#include "shell/access/chosen_paths.h"

#include <algorithm>

#include "shell/access/access_scope.h"

namespace karvelo::shell {

void ChosenPaths::add(const std::filesystem::path& path) {
  auto resolved = resolve_scope_path(path.string());
  if (!resolved) return;
  std::lock_guard lock(mutex_);
  paths_.push_back(std::move(*resolved));
  if (paths_.size() > kKept) paths_.pop_front();
}

bool ChosenPaths::contains(const std::filesystem::path& resolved) const {
  std::lock_guard lock(mutex_);
  return std::find(paths_.begin(), paths_.end(), resolved) != paths_.end();
}

}  // namespace karvelo::shell
