// The embedded asset store: every file of the page's build folder, Brotli-compressed at build
// time into a read-only table keyed by its path ("/index.html", "/assets/index.1a2b3c4d.js"),
// found through a perfect hash, with the script hashes of its ".js" files. The table is static
// data; lookups take no lock and may run on any thread at once, each decompressing into a buffer
// of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace karvelo::shell {

struct AssetEntry {
  std::string_view key;         // the file's path in the build folder, with a leading "/"
  std::string_view compressed;  // the file's bytes as one complete Brotli stream
  std::size_t size;             // the number of bytes the stream decompresses to
};

// A slot that holds no entry.
inline constexpr uint32_t kNoAssetEntry = 0xFFFFFFFFu;

// What the embedder (tools/embed_assets) generates for one build folder. A key is found by
// bucket = asset_hash(key, 0) % displacements.size(), then
// slot = asset_hash(key, displacements[bucket]) % slots.size(), then one comparison with
// entries[slots[slot]].key.
struct AssetTable {
  std::span<const AssetEntry> entries;  // in the order in which the build walked the folder
  std::span<const uint32_t> displacements;
  std::span<const uint32_t> slots;  // an index into entries, or kNoAssetEntry
  // "'sha256-" + Base64 of the SHA-256 digest of the uncompressed file + "'", one per ".js"
  // file, in the order of entries.
  std::span<const std::string_view> script_hashes;
};

// Decompresses one entry into `out`, which holds entry.size bytes. False when the data is not
// one complete Brotli stream of exactly entry.size bytes (what `out` then holds is unspecified).
bool decompress_asset_into(const AssetEntry& entry, std::span<char> out);

// Decompresses one entry into a new buffer. Answers nothing when the data is not one complete
// Brotli stream of exactly entry.size bytes.
std::optional<std::string> decompress_asset(const AssetEntry& entry);

// A view of one generated table; cheap to copy.
class AssetStore {
 public:
  explicit AssetStore(const AssetTable& table) : table_(&table) {}

  // The entry whose key has exactly the bytes of `key` (case counts), or null.
  const AssetEntry* find(std::string_view key) const;

  // The uncompressed bytes of the file `key`, or nothing when there is no such key or its data
  // does not decompress.
  std::optional<std::string> get(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return table_->entries; }
  std::span<const std::string_view> script_hashes() const { return table_->script_hashes; }

 private:
  const AssetTable* table_;
};

}  // namespace karvelo::shell
