// Folder resolution and compilation of scope entries; see access_scope.h.
#include "shell/access/access_scope.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

// An unset, empty or relative variable gives an empty path, which from_app_paths() takes as no
// folder.
fs::path env_path(const char* name) {
  const char* value = std::getenv(name);
  fs::path path = value ? value : "";
  return path.is_absolute() ? path : fs::path();
}

// The folder "user-dirs.dirs" names for `name` ("XDG_DOWNLOAD_DIR"): a quoted absolute path or
// one that starts with "$HOME/".
fs::path user_dir(const fs::path& file, std::string_view name, const fs::path& home) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The "=" must follow the name directly, so a longer name with the same start is passed over.
    // The length test comes first: it keeps the index in range and leaves room for "=" and two
    // quotes.
    if (!line.starts_with(name) || line.size() < name.size() + 3 || line[name.size()] != '=') {
      continue;
    }
    std::string_view value = std::string_view(line).substr(name.size() + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // Cutting all six characters of "$HOME/" keeps the rest relative; joined with a leading "/",
    // it would replace `home` instead of extending it. "$HOME/Files" under "/home/u" gives
    // "/home/u/Files".
    if (value.starts_with("$HOME/") && !home.empty()) return home / value.substr(6);
    if (value.starts_with("/")) return fs::path(value);
  }
  return {};
}

// The path pattern of a "path" value, or nothing when its variable's folder is empty.
std::optional<GlobPattern> path_pattern(std::string_view value, const FsScopeFolders& folders) {
  std::string text;
  if (value.starts_with('$')) {
    const size_t slash = value.find('/');
    // Without a "/" the count is npos and the whole value is the variable, so a bare "$HOME" names
    // the folder itself.
    const fs::path* folder = folders.folder(value.substr(0, slash));
    if (!folder) throw std::logic_error("unknown fs scope variable in " + std::string(value));
    // Request paths are matched with their links resolved, so a folder reached through a link has
    // to be resolved too or its pattern would not match them. An empty folder is not absolute, so
    // it ends here as nothing.
    const auto base = resolve_scope_path(folder->string());
    if (!base) return std::nullopt;
    // Escaped because a folder's own name may hold "*", "?" or "["; only the part after the
    // variable acts as a pattern.
    text = glob_escape(base->string());
    if (slash != std::string_view::npos) text += value.substr(slash);
  } else {
    // A value without a variable is used as written, with no links resolved and its wildcards
    // active.
    text = value;
  }
  auto pattern = GlobPattern::compile(text, GlobPattern::Mode::kPath);
  if (!pattern) throw std::logic_error("fs scope entry does not compile: " + std::string(value));
  return pattern;
}

}  // namespace

std::optional<fs::path> resolve_scope_path(std::string_view text) {
  // System calls end a path at the first NUL, so the text checked and the file opened could
  // differ.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path path(text);
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  // A path ending in "/" has an empty last component, and a pattern for "/a/b" would miss "/a/b/".
  // The root has no relative part and stays "/".
  if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
  return resolved;
}

bool path_lies_in(const fs::path& path, const fs::path& folder) {
  // The folder's components must run out before any difference: "/a/b/c" lies in "/a/b", "/a/bc"
  // does not.
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
         folder.end();
}

FsScopeFolders FsScopeFolders::from_app_paths(const app::AppPaths& paths) {
  FsScopeFolders f;
  // Set first, because the cache fallback and the user-dirs lookups below build on it.
  f.home = env_path("HOME");
  std::error_code ec;
  // The error-code form keeps a missing temporary folder from throwing; $TEMP is then left empty.
  f.temp = fs::temp_directory_path(ec);
  if (ec) f.temp.clear();
  f.cache = env_path("XDG_CACHE_HOME");
  if (f.cache.empty() && !f.home.empty()) f.cache = f.home / ".cache";
  // Guarded because joining the identifier to an empty path would give a relative one instead of
  // an empty folder.
  if (!f.cache.empty()) f.app_cache = f.cache / app::kAppIdentifier;
  if (!paths.config_dir.empty()) {
    f.app_config = paths.config_dir / app::kAppIdentifier;
    const fs::path dirs = paths.config_dir / "user-dirs.dirs";
    f.download = user_dir(dirs, "XDG_DOWNLOAD_DIR", f.home);
    f.document = user_dir(dirs, "XDG_DOCUMENTS_DIR", f.home);
    f.desktop = user_dir(dirs, "XDG_DESKTOP_DIR", f.home);
  }
  f.app_data = paths.app_data_dir;
  f.resource = paths.resource_dir;
  return f;
}

const fs::path* FsScopeFolders::folder(std::string_view variable) const {
  // Points at this object's own members, so the answer is valid only while the object lives. A
  // known variable with an empty folder still gives a non-null pointer; null is kept for unknown
  // names, which path_pattern() turns into an exception.
  const std::pair<std::string_view, const fs::path*> table[] = {
      {"$HOME", &home},          {"$DOWNLOAD", &download},
      {"$DOCUMENT", &document},  {"$DESKTOP", &desktop},
      {"$TEMP", &temp},          {"$CACHE", &cache},
      {"$APPCACHE", &app_cache}, {"$APPCONFIG", &app_config},
      {"$APPDATA", &app_data},   {"$RESOURCE", &resource},
  };
  for (const auto& [name, path] : table) {
    if (name == variable) return path;
  }
  return nullptr;
}

// Appends to what earlier calls added, so several entry sets can share one scope. The allow list
// is compiled before the deny list, and an exception leaves the patterns added so far in place.
void CompiledScope::add(const ScopeEntries& entries, const FsScopeFolders& folders) {
  const auto add_list = [&](const std::vector<ScopeEntry>& list, std::vector<GlobPattern>& paths,
                            std::vector<UrlPattern>& urls) {
    for (const ScopeEntry& entry : list) {
      if (entry.key == "path") {
        // An entry whose folder is empty adds no pattern and is no error, unlike an unknown
        // variable or a bad pattern.
        if (auto pattern = path_pattern(entry.value, folders)) paths.push_back(std::move(*pattern));
      } else if (entry.key == "url") {
        auto pattern = UrlPattern::compile(entry.value);
        if (!pattern) throw std::logic_error("url scope entry does not compile: " + entry.value);
        urls.push_back(std::move(*pattern));
      } else {
        throw std::logic_error("unknown scope entry key " + entry.key);
      }
    }
  };
  add_list(entries.allow, allow_paths_, allow_urls_);
  add_list(entries.deny, deny_paths_, deny_urls_);
}

CompiledScope::Match CompiledScope::match_path(const fs::path& canonical) const {
  const std::string text = canonical.string();
  const auto any = [&](const std::vector<GlobPattern>& patterns) {
    for (const GlobPattern& p : patterns) {
      if (p.matches(text)) return true;
    }
    return false;
  };
  // Both lists are searched even when one already matched, because AccessGate combines the answers
  // of several scopes and a deny in one overrides an allow in another. An empty list answers
  // false, so a scope with no path entries allows no path.
  return {any(allow_paths_), any(deny_paths_)};
}

CompiledScope::Match CompiledScope::match_url(std::string_view url) const {
  const auto any = [&](const std::vector<UrlPattern>& patterns) {
    for (const UrlPattern& p : patterns) {
      if (p.matches(url)) return true;
    }
    return false;
  };
  // Path entries play no part here: a scope holding only those answers false for both.
  return {any(allow_urls_), any(deny_urls_)};
}

}  // namespace karvelo::shell
