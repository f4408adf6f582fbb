// The threads of a running process, as the kernel lists them under /proc/<pid>/task.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

namespace karvelo::testing {

// The thread ids of the process `pid` now (none once it has ended).
inline std::set<pid_t> thread_ids(pid_t pid) {
  std::set<pid_t> ids;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/task", error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    ids.insert(static_cast<pid_t>(std::stol(entry->path().filename().string())));
  }
  return ids;
}

inline std::size_t thread_count(pid_t pid) { return thread_ids(pid).size(); }

// The threads of `pid` now that are not among `earlier`: those started since, whatever threads
// of earlier work ended meanwhile.
inline std::set<pid_t> threads_started_since(pid_t pid, const std::set<pid_t>& earlier) {
  std::set<pid_t> started;
  const std::set<pid_t> now = thread_ids(pid);
  std::set_difference(now.begin(), now.end(), earlier.begin(), earlier.end(),
                      std::inserter(started, started.end()));
  return started;
}

// How many of the threads `ids` of `pid` still run.
inline std::size_t still_running(pid_t pid, const std::set<pid_t>& ids) {
  const std::set<pid_t> now = thread_ids(pid);
  return static_cast<std::size_t>(
      std::count_if(ids.begin(), ids.end(), [&](pid_t id) { return now.contains(id); }));
}

}  // namespace karvelo::testing
