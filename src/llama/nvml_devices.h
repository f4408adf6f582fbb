// Counting NVIDIA GPUs through the NVIDIA Management Library, loaded at run time when the
// machine has it, so that a generation can decide whether to offload layers to the GPU. Each
// call loads, initialises, asks, shuts down and unloads the library again; NVML counts its
// own initialisations, so calls from several threads at once are safe.
#pragma once

#include <string>

namespace karvelo::llama {

// The shared object of the NVIDIA driver that carries NVML.
inline constexpr char kNvmlLibrary[] = "libnvidia-ml.so.1";

// The number of NVIDIA devices, from nvmlInit_v2, nvmlDeviceGetCount_v2 and nvmlShutdown of
// the library `library` (a name the dynamic loader resolves, or a path). Answers 0 when the
// library cannot be loaded, lacks one of the three functions, or any of the three calls fails
// (the library is shut down again whenever its initialisation succeeded).
unsigned int nvml_device_count(const std::string& library = kNvmlLibrary);

// Whether nvml_device_count(library) is at least 1.
bool has_nvidia_gpu(const std::string& library = kNvmlLibrary);

}  // namespace karvelo::llama
