// The NVML device count through dlopen and dlsym; see nvml_devices.h.
#include "llama/nvml_devices.h"

#include <dlfcn.h>

#include <memory>

namespace karvelo::llama {
namespace {

// The few NVML declarations used here: every call answers a status, NVML_SUCCESS being 0.
using NvmlReturn = int;
constexpr NvmlReturn kNvmlSuccess = 0;
using NvmlInit = NvmlReturn (*)();
using NvmlDeviceGetCount = NvmlReturn (*)(unsigned int* device_count);
using NvmlShutdown = NvmlReturn (*)();

// unique_ptr calls its deleter only for a non-null handle, so a failed dlopen never reaches
// dlclose.
struct LibraryClose {
  void operator()(void* handle) const { ::dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, LibraryClose>;

template <class Function>
Function symbol(const LibraryHandle& library, const char* name) {
  // The pointer leads into the loaded library, so it must not be called once `library` has been
  // closed.
  return reinterpret_cast<Function>(::dlsym(library.get(), name));
}

}  // namespace

unsigned int nvml_device_count(const std::string& library) {
  // RTLD_NOW makes unresolved functions fail the load here instead of at a later call.
  const LibraryHandle handle(::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) return 0;
  const auto init = symbol<NvmlInit>(handle, "nvmlInit_v2");
  const auto get_count = symbol<NvmlDeviceGetCount>(handle, "nvmlDeviceGetCount_v2");
  const auto shutdown = symbol<NvmlShutdown>(handle, "nvmlShutdown");
  // Checked before init(), so that NVML is never initialised without a way to shut it down.
  if (init == nullptr || get_count == nullptr || shutdown == nullptr) return 0;
  if (init() != kNvmlSuccess) return 0;
  unsigned int count = 0;
  const bool counted = get_count(&count) == kNvmlSuccess;
  // A statement of its own: inside the && below, a failed count would skip the shutdown.
  const bool shut_down = shutdown() == kNvmlSuccess;
  return counted && shut_down ? count : 0;
}

bool has_nvidia_gpu(const std::string& library) { return nvml_device_count(library) >= 1; }

}  // namespace karvelo::llama
