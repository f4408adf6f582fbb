// A stand-in for the NVIDIA Management Library, built in several variants by the tests: each
// answers a fixed device count and fixed statuses chosen by compile definitions, and keeps the
// number of initialisations not yet shut down. Single-threaded use by one test at a time.

#ifndef FAKE_NVML_COUNT
#define FAKE_NVML_COUNT 2
#endif
#ifndef FAKE_NVML_INIT_STATUS
#define FAKE_NVML_INIT_STATUS 0
#endif
#ifndef FAKE_NVML_COUNT_STATUS
#define FAKE_NVML_COUNT_STATUS 0
#endif
#ifndef FAKE_NVML_SHUTDOWN_STATUS
#define FAKE_NVML_SHUTDOWN_STATUS 0
#endif

namespace {
int open_sessions = 0;
}

extern "C" {

int nvmlInit_v2() {
  if (FAKE_NVML_INIT_STATUS == 0) ++open_sessions;
  return FAKE_NVML_INIT_STATUS;
}

int nvmlDeviceGetCount_v2(unsigned int* device_count) {
  *device_count = FAKE_NVML_COUNT;
  return FAKE_NVML_COUNT_STATUS;
}

#ifndef FAKE_NVML_NO_SHUTDOWN
int nvmlShutdown() {
  --open_sessions;
  return FAKE_NVML_SHUTDOWN_STATUS;
}
#endif

// Initialisations minus shutdowns so far.
int fake_nvml_open_sessions() { return open_sessions; }
}
