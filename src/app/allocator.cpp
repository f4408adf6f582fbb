// See allocator.h.
#include "app/allocator.h"

#include <malloc.h>

namespace karvelo::app {
namespace {

// Blocks below this size come from the heap (glibc's own ceiling for its moving threshold);
// larger ones, such as a model's buffers, are mappings of their own as before.
constexpr int kMapThresholdBytes = 32 << 20;
// Free memory at the top of a heap up to this size stays with the process.
constexpr int kTrimThresholdBytes = 64 << 20;
// All threads share this many heaps.
constexpr int kHeaps = 2;

}  // namespace

void configure_allocator() {
  mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
  mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
  mallopt(M_ARENA_MAX, kHeaps);
}

}  // namespace karvelo::app
