// The build tree around the executable; see build_tree.h.
#include "shell/plugins/fs/build_tree.h"

#include <optional>
#include <string_view>

#include "app/files.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSourceEntry = "CMAKE_HOME_DIRECTORY:INTERNAL=";
// The llama.cpp build the program links, in the set-up cache: <cache>/llama/<version>.
constexpr std::string_view kLlamaEntry = "KARVELO_LLAMA_DIR:PATH=";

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

// The folder the line `entry` of a CMakeCache.txt's text names.
fs::path cached_folder(std::string_view text, std::string_view entry) {
  for (std::size_t at = text.find(entry); at != std::string_view::npos;
       at = text.find(entry, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const std::size_t start = at + entry.size();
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
  const app::FileRead cache = app::read_whole_file(*build / "CMakeCache.txt");
  const fs::path source = cached_folder(cache.bytes, kSourceEntry);
  if (source.is_absolute() && source != checkout && holds_file(source, "CMakeLists.txt")) {
    folders.push_back(source);
  }
  // The set-up cache: the llama.cpp source compiled into the program at the next build, its
  // headers and libraries, and beside them what the set-up installs the page's packages from.
  const fs::path llama = cached_folder(cache.bytes, kLlamaEntry);
  if (llama.is_absolute()) {
    const fs::path versions = llama.parent_path();
    const fs::path setup_cache = versions.parent_path();
    const bool in_cache = versions.filename() == "llama" && setup_cache.has_relative_path();
    folders.push_back(in_cache ? setup_cache : llama);
  }
  return folders;
}

}  // namespace karvelo::shell
