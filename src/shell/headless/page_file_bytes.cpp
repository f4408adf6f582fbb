// A page file's served copy; see page_file_bytes.h.
#include "shell/headless/page_file_bytes.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "shell/assets/asset_resolver.h"

namespace karvelo::shell {
namespace {

// The size of a huge page of the processors this builds for (x86-64 and ARM64 with 4 KiB
// pages). Where huge pages are off, or another size, the advice does nothing.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

char* allocate(std::size_t size) {
  if (size < kHugePage) return static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  auto* data = static_cast<char*>(std::aligned_alloc(kHugePage, rounded));
  // Pages of this room that the heap has held before keep their size; only fresh ones become huge.
  if (data) ::madvise(data, rounded, MADV_HUGEPAGE);
  return data;
}

}  // namespace

PageFileBytes::PageFileBytes(std::size_t size) : data_(allocate(size)), size_(size) {
  if (!data_) throw std::bad_alloc();
}

PageFileBytes::PageFileBytes(std::string_view bytes) : PageFileBytes(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
}

std::optional<PageFileBytes> PageFileBytes::of(const AssetEntry& entry) {
  PageFileBytes bytes(entry.size);
  if (!decompress_asset_into(entry, bytes.room())) return std::nullopt;
  if (auto fixed = AssetResolver::repaired(entry, bytes.view())) return PageFileBytes(*fixed);
  return bytes;
}

}  // namespace karvelo::shell
