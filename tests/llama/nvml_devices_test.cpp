// The NVML device count against fake libraries built by the tests: each variant answers a
// count or fails one call; the test keeps the variant loaded to see that every successful
// initialisation was shut down again.
#include "llama/nvml_devices.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace karvelo::llama {
namespace {

std::string fake_library(const std::string& variant) {
  return std::string(FAKE_NVML_DIR) + "/" + variant + "/libnvidia-ml.so.1";
}

struct LibraryClose {
  void operator()(void* handle) const { ::dlclose(handle); }
};

TEST(NvmlDevicesTest, AnswersTheCountOrZeroWhenAnyStepFails) {
  const std::pair<const char*, unsigned int> cases[] = {
      {"two_devices", 2}, {"no_devices", 0},     {"init_fails", 0},
      {"count_fails", 0}, {"shutdown_fails", 0}, {"no_shutdown_symbol", 0},
  };
  for (const auto& [variant, count] : cases) {
    SCOPED_TRACE(variant);
    const std::string path = fake_library(variant);
    // Held open so that the fake's bookkeeping outlives the probe's own load and unload.
    std::unique_ptr<void, LibraryClose> held(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(held, nullptr) << ::dlerror();
    auto open_sessions =
        reinterpret_cast<int (*)()>(::dlsym(held.get(), "fake_nvml_open_sessions"));
    ASSERT_NE(open_sessions, nullptr);

    EXPECT_EQ(nvml_device_count(path), count);
    EXPECT_EQ(has_nvidia_gpu(path), count >= 1);
    EXPECT_EQ(open_sessions(), 0);
  }
}

TEST(NvmlDevicesTest, AnswersZeroWithoutTheLibrary) {
  EXPECT_EQ(nvml_device_count(fake_library("absent")), 0u);
  EXPECT_FALSE(has_nvidia_gpu("libkarvelo-no-such-library.so.1"));
}

}  // namespace
}  // namespace karvelo::llama
