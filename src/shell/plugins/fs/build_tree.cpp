// The build tree around the executable; see build_tree.h.
#include "shell/plugins/fs/build_tree.h"

#include <optional>
#include <string_view>

#include "app/files.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSourceEntry = "CMAKE_HOME_DIRECTORY:INTERNAL=";

bool holds_file(const fs::path& folder, const char* name) {
  std::error_code ec;
  return fs::is_regular_file(folder / name, ec);
}

// The nearest of `folder` and its parents that holds the file `name`.
std::optional<fs::path> nearest_holding(fs::path folder, const char* name) {
  for (;; folder = folder.parent_path()) {
    if (holds_file(folder, name)) return folder;
    if (!folder.has_relative_path()) return std::nullopt;
  }
}

// The source folder a CMakeCache.txt names.
fs::path cached_source(const fs::path& cache) {
  const app::FileRead read = app::read_whole_file(cache);
  if (read.failed != app::ReadStep::kNone) return {};
  const std::string_view text = read.bytes;
  for (std::size_t at = text.find(kSourceEntry); at != std::string_view::npos;
       at = text.find(kSourceEntry, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const std::size_t start = at + kSourceEntry.size();
    std::string_view value = text.substr(start, text.find('\n', start) - start);
    if (value.ends_with('\r')) value.remove_suffix(1);
    return fs::path(value);
  }
  return {};
}

}  // namespace

std::vector<fs::path> build_tree_folders(const fs::path& folder) {
  std::error_code ec;
  const fs::path start = fs::weakly_canonical(folder, ec);
  if (ec || !start.is_absolute()) return {};
  const std::optional<fs::path> build = nearest_holding(start, "CMakeCache.txt");
  if (!build) return {};
  std::vector<fs::path> folders{*build};
  const auto checkout = nearest_holding(*build, "CMakeLists.txt");
  if (checkout) folders.push_back(*checkout);
  const fs::path source = cached_source(*build / "CMakeCache.txt");
  if (source.is_absolute() && source != checkout && holds_file(source, "CMakeLists.txt")) {
    folders.push_back(source);
  }
  return folders;
}

}  // namespace karvelo::shell
