// Physical cores over the affinity mask; see cpu_cores.h.
#include "llama/cpu_cores.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace karvelo::llama {
namespace {

// The number in the first line of `file`, or nothing.
std::optional<long> read_number(const std::filesystem::path& file) {
  std::ifstream in(file);
  long value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

}  // namespace

int32_t count_physical_cores(const std::vector<int>& cpus,
                             const std::filesystem::path& sys_cpu_folder) {
  // (package, core); a CPU without topology is keyed by its own number in a package of -1.
  std::set<std::pair<long, long>> cores;
  for (const int cpu : cpus) {
    const auto topology = sys_cpu_folder / ("cpu" + std::to_string(cpu)) / "topology";
    const auto package = read_number(topology / "physical_package_id");
    const auto core = read_number(topology / "core_id");
    if (package && core && *package >= 0) {
      cores.emplace(*package, *core);
    } else {
      cores.emplace(-1, cpu);
    }
  }
  return static_cast<int32_t>(std::min(cores.size(), cpus.size()));
}

std::vector<int> usable_cpus() {
  std::vector<int> cpus;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
    }
  }
  if (cpus.empty()) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (int cpu = 0; cpu < std::max(1L, online); ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}

int32_t default_thread_count() { return std::max(1, count_physical_cores(usable_cpus())); }

int32_t generation_threads(int32_t cores) { return std::max(1, cores); }

}  // namespace karvelo::llama
