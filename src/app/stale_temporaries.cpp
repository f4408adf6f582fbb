// The start-up sweep of stale replacement temporaries; see stale_temporaries.h.
#include "app/stale_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/files.h"

namespace karvelo::app {
namespace {

// Deletes leftover replacement temporaries, walking folders by descriptor. Both entry points open
// a readable descriptor and hand it to sweep, which lists the names, checks each and descends
// while depth lasts. kProcessStart is the dividing line, read from the real-time clock so that it
// compares with file modification times. A step that fails is skipped, and the result counts only
// files actually removed.
timespec now() {
  timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  return time;
}

// Taken as the program loads, before anything of it can write a file.
const timespec kProcessStart = now();

bool before_start(const timespec& time) {
  return time.tv_sec < kProcessStart.tv_sec ||
         (time.tv_sec == kProcessStart.tv_sec && time.tv_nsec < kProcessStart.tv_nsec);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The names in the folder open at `folder`.
std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  // closedir also closes the stream's descriptor, so the stream gets a duplicate and `folder`
  // stays open for sweep. Both share one read position: a second listing through `folder` would
  // start at the end.
  const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return names;
  const std::unique_ptr<DIR, DirCloser> dir(fdopendir(own));
  if (!dir) {
    ::close(own);
    return names;
  }
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

std::size_t sweep(int folder, int depth) {
  std::size_t removed = 0;
  // The names are gathered in full first, so removing files cannot disturb the listing.
  for (const std::string& name : names_in(folder)) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && is_replacement_temporary(name) && before_start(info.st_mtim)) {
      removed += ::unlinkat(folder, name.c_str(), 0) == 0;
    } else if (S_ISDIR(info.st_mode) && depth > 0) {
      // O_NOFOLLOW makes the open fail if a link has taken the folder's place since fstatat.
      const Descriptor inner(
          ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner.get() >= 0) removed += sweep(inner.get(), depth - 1);
    }
  }
  return removed;
}

}  // namespace

std::size_t sweep_stale_temporaries_at(int folder) {
  // An O_PATH descriptor cannot be listed, so the folder is reopened for reading through it.
  const Descriptor listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return listed.get() < 0 ? 0 : sweep(listed.get(), 0);
}

std::size_t sweep_stale_temporaries(const std::filesystem::path& folder, int depth) {
  const Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return opened.get() < 0 ? 0 : sweep(opened.get(), depth);
}

}  // namespace karvelo::app
