// Lookup and decompression of the embedded asset table; see asset_store.h.
#include "shell/assets/asset_store.h"

#include <brotli/decode.h>

#include "shell/assets/asset_hash.h"

namespace karvelo::shell {

// Finds embedded files by key and unpacks them. find needs two hashes and one comparison; get
// hands its entry to decompress_asset, which allocates entry.size bytes for decompress_asset_into
// to fill.
bool decompress_asset_into(const AssetEntry& entry, std::span<char> out) {
  if (out.size() != entry.size) return false;
  size_t decoded = out.size();
  // The one-shot decoder fails when the stream needs more room than entry.size.
  const auto result = BrotliDecoderDecompress(
      entry.compressed.size(), reinterpret_cast<const uint8_t*>(entry.compressed.data()), &decoded,
      reinterpret_cast<uint8_t*>(out.data()));
  // A stream that yields fewer bytes than promised still decodes successfully, so the count is
  // compared as well.
  return result == BROTLI_DECODER_RESULT_SUCCESS && decoded == entry.size;
}

std::optional<std::string> decompress_asset(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  if (!decompress_asset_into(entry, out)) return std::nullopt;
  return out;
}

const AssetEntry* AssetStore::find(std::string_view key) const {
  const auto& t = *table_;
  // An empty span would make the remainders below divide by zero.
  if (t.displacements.empty() || t.slots.empty()) return nullptr;
  const uint32_t bucket = asset_hash(key, 0) % t.displacements.size();
  const uint32_t slot = asset_hash(key, t.displacements[bucket]) % t.slots.size();
  const uint32_t index = t.slots[slot];
  if (index == kNoAssetEntry || index >= t.entries.size()) return nullptr;
  const AssetEntry& entry = t.entries[index];
  // An absent key also hashes to some slot, possibly one in use, so only this comparison tells
  // whether the entry is the one asked for.
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> AssetStore::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return decompress_asset(*entry);
}

}  // namespace karvelo::shell
