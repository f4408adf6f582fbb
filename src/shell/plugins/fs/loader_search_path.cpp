// The dynamic loader's search folders; see loader_search_path.h.
#include "shell/plugins/fs/loader_search_path.h"

#include <dlfcn.h>
#include <glob.h>
#include <link.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/files.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

// The first file is read at depth 0 and each include adds one, so a file at depth 8 is still read
// and its includes are not. The bound also ends the recursion of a file that includes itself.
constexpr int kMaxIncludeDepth = 8;
constexpr const char* kLoaderConfiguration = "/etc/ld.so.conf";

// Each successful dlopen adds a reference to the library, even with RTLD_NOLOAD; this gives it
// back.
struct HandleCloser {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, HandleCloser>;

// For memory from malloc, which holds an answer whose length is known only at run time.
struct Freer {
  void operator()(void* memory) const { std::free(memory); }
};

// The folders the loader searches for what the object `handle` needs, asking twice: once for
// the size of the answer, once for the answer.
void add_search_folders(void* handle, std::vector<fs::path>& folders) {
  Dl_serinfo size{};
  if (::dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof(Dl_serinfo)) {
    return;
  }
  // The search list and its strings follow the header in this one block, so it has to outlive the
  // loop that reads the names.
  const std::unique_ptr<Dl_serinfo, Freer> info(
      static_cast<Dl_serinfo*>(std::malloc(size.dls_size)));
  if (!info) return;
  info->dls_size = size.dls_size;
  info->dls_cnt = size.dls_cnt;
  // The size query is repeated on the block itself, because RTLD_DI_SERINFO expects a buffer that
  // such a query has initialised.
  if (::dlinfo(handle, RTLD_DI_SERINFOSIZE, info.get()) != 0 ||
      ::dlinfo(handle, RTLD_DI_SERINFO, info.get()) != 0) {
    return;
  }
  for (unsigned i = 0; i < info->dls_cnt; ++i) {
    const char* name = info->dls_serpath[i].dls_name;
    if (!name) continue;
    // An empty folder in a search path stands for the working folder.
    std::error_code ec;
    // With the working folder /srv an empty name becomes "/srv/."; a relative name is completed
    // the same way, and the folder need not exist.
    fs::path folder = fs::absolute(*name ? fs::path(name) : fs::path("."), ec);
    if (!ec) folders.push_back(std::move(folder));
  }
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

void add_conf_folders(const fs::path& file, int depth, std::vector<fs::path>& folders) {
  if (depth > kMaxIncludeDepth) return;
  const app::FileRead read = app::read_whole_file(file);
  if (read.failed != app::ReadStep::kNone) return;
  std::string_view rest = read.bytes;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The comment is cut off before trimming, so a line holding only a comment becomes empty and
    // matches neither branch below.
    line = trimmed(line.substr(0, line.find('#')));
    // "include" is 7 characters, so line[7] must be the separator and the pattern starts at 8;
    // "includes /x" is no include. The line is trimmed, so a separator there means a pattern
    // follows.
    if (line.starts_with("include") && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
      const fs::path pattern(trimmed(line.substr(8)));
      const fs::path absolute = pattern.is_absolute() ? pattern : file.parent_path() / pattern;
      glob_t matches{};
      if (::glob(absolute.c_str(), 0, nullptr, &matches) == 0) {
        for (size_t i = 0; i < matches.gl_pathc; ++i) {
          add_conf_folders(matches.gl_pathv[i], depth + 1, folders);
        }
      }
      ::globfree(&matches);
    } else if (line.starts_with('/')) {
      // "/opt/lib=libc6" gives "/opt/lib"; without a "=" find returns npos and the whole line is
      // kept.
      folders.emplace_back(trimmed(line.substr(0, line.find('='))));
    }
  }
}

}  // namespace

std::vector<fs::path> ld_so_conf_folders(const fs::path& file) {
  std::vector<fs::path> folders;
  add_conf_folders(file, 0, folders);
  return folders;
}

std::vector<fs::path> loaded_libraries() {
  struct Collected {
    std::vector<fs::path> libraries;
    std::exception_ptr failure;  // no exception may leave the loader's C callback
  } collected;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) noexcept {
        auto* into = static_cast<Collected*>(data);
        try {
          // The name belongs to the loader, so it is copied into a path while the walk is still
          // going on.
          if (info->dlpi_name && info->dlpi_name[0] == '/') {
            into->libraries.emplace_back(info->dlpi_name);
          }
          return 0;
        } catch (...) {
          into->failure = std::current_exception();
          return 1;  // ends the walk
        }
      },
      &collected);
  // Rethrown only here, once dl_iterate_phdr has returned and no C frame lies between the
  // exception and the caller.
  if (collected.failure) std::rethrow_exception(collected.failure);
  return std::move(collected.libraries);
}

std::vector<fs::path> loader_search_folders() {
  std::vector<fs::path> folders;
  // A null name gives the handle of the main program, which loaded_libraries leaves out.
  if (const LibraryHandle self(::dlopen(nullptr, RTLD_LAZY)); self) {
    add_search_folders(self.get(), folders);
  }
  for (const fs::path& library : loaded_libraries()) {
    // RTLD_NOLOAD only finds a library that is already loaded; one unloaded since the list was
    // taken gives null and is skipped.
    const LibraryHandle handle(::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD));
    if (handle) add_search_folders(handle.get(), folders);
  }
  for (fs::path& folder : ld_so_conf_folders(kLoaderConfiguration)) {
    folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace karvelo::shell
