// One copy of a page file's bytes, as the headless front end serves it.
//
// A copy as large as a huge page lies in memory aligned to huge pages and advised to take them.
// A large page file is decompressed into memory that has not been used yet (each pool worker's
// heap grows for it), and on some virtual machines the kernel's first read of each page of it,
// as it sends the file, costs more than the copy itself: the 8.6 MiB pyodide.asm.wasm left in
// 13-19 ms from 4 KiB pages and leaves in 4-5 ms from huge pages, where a raw loopback copy
// takes 2-3 ms (bench/headless/reply_throughput). Smaller copies come from the heap as usual.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "shell/assets/asset_store.h"

namespace karvelo::shell {

class PageFileBytes {
 public:
  // The bytes served for `entry` (as AssetResolver::body_of answers them), decompressed into a
  // copy of their own; nothing when its data does not decompress. Safe from any thread.
  static std::optional<PageFileBytes> of(const AssetEntry& entry);

  // A copy of `bytes`.
  explicit PageFileBytes(std::string_view bytes);

  std::string_view view() const { return {data_.get(), size_}; }

 private:
  // Room for `size` bytes; throws std::bad_alloc when there is none.
  explicit PageFileBytes(std::size_t size);
  std::span<char> room() { return {data_.get(), size_}; }

  struct Free {
    void operator()(char* data) const noexcept { std::free(data); }
  };
  std::unique_ptr<char[], Free> data_;
  std::size_t size_;
};

}  // namespace karvelo::shell
