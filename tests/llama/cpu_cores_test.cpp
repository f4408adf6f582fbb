// The default thread count: physical cores over a CPU list, from a made-up sysfs topology
// with two-way SMT, two packages and a CPU without topology; the affinity mask read; and the
// generation's threads for a count of cores.
#include "llama/cpu_cores.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_folder.h"

namespace karvelo::llama {
namespace {

namespace fs = std::filesystem;

class CpuCoresTest : public ::testing::Test {
 protected:
  CpuCoresTest() {
    // cpu0/cpu1 and cpu2/cpu3: two cores of two threads in package 0; cpu4: core 0 of
    // package 1; cpu5: no topology.
    const int topology[][2] = {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {1, 0}};
    for (int cpu = 0; cpu < 5; ++cpu) {
      const fs::path folder = root_ / ("cpu" + std::to_string(cpu)) / "topology";
      fs::create_directories(folder);
      std::ofstream(folder / "physical_package_id") << topology[cpu][0] << "\n";
      std::ofstream(folder / "core_id") << topology[cpu][1] << "\n";
    }
    fs::create_directories(root_ / "cpu5");
  }
  karvelo::testing::TempFolder root_{"karvelo-cpu-cores"};
};

TEST_F(CpuCoresTest, SiblingThreadsCountAsOneCore) {
  struct Case {
    std::vector<int> cpus;
    int32_t cores;
  };
  const Case cases[] = {
      {{0}, 1},    {{0, 1}, 1}, {{0, 2}, 2},    {{0, 1, 2, 3}, 2},
      {{0, 4}, 2}, {{5}, 1},    {{0, 1, 5}, 2}, {{0, 1, 2, 3, 4, 5}, 4},
      {{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.cpus));
    EXPECT_EQ(count_physical_cores(c.cpus, root_.path()), c.cores);
  }
}

TEST(CpuCoresAffinityTest, TheAffinityMaskBoundsTheCount) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const std::vector<int> all = usable_cpus();
  ASSERT_FALSE(all.empty());
  EXPECT_LE(default_thread_count(), static_cast<int32_t>(all.size()));

  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(all.back(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cpus(), std::vector<int>{all.back()});
  EXPECT_EQ(default_thread_count(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(GenerationThreadsTest, CoresGiveTheGenerationsThreads) {
  const int32_t cases[][2] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {8, 8}, {64, 64}};
  for (const auto& [cores, threads] : cases) {
    SCOPED_TRACE(cores);
    EXPECT_EQ(generation_threads(cores), threads);
  }
}

}  // namespace
}  // namespace karvelo::llama
