// How many threads a generation uses when its arguments name none: as llama.cpp's own tools
// do, one per physical core, here counted over the CPUs the process may run on (its affinity
// mask), and never more than those CPUs. Reads sysfs; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace karvelo::llama {

// Where Linux describes each CPU's topology (cpuN/topology/...).
inline const std::filesystem::path kSysCpuFolder = "/sys/devices/system/cpu";

// The number of distinct physical cores among `cpus`: CPUs are one core when their
// "physical_package_id" and "core_id" under `sys_cpu_folder`/cpuN/topology agree; a CPU whose
// topology cannot be read counts as a core of its own. Never more than cpus.size().
int32_t count_physical_cores(const std::vector<int>& cpus,
                             const std::filesystem::path& sys_cpu_folder = kSysCpuFolder);

// The CPUs the calling thread may run on (its affinity mask); all online CPUs when the mask
// cannot be read.
std::vector<int> usable_cpus();

// count_physical_cores(usable_cpus()), at least 1.
int32_t default_thread_count();

// The threads a generation decodes its tokens with when its arguments name no "threads" and it
// holds `cores` cores (its share of the budget); its prompt takes all `cores`. One a core: no
// measurement has shown generation at one thread fewer (a core left to the chunk's delivery)
// faster (bench/llama/cores.sh). At least 1.
int32_t generation_threads(int32_t cores);

}  // namespace karvelo::llama
