// The keyed hash of the embedded asset table, shared by the build-time embedder (which searches
// the displacements that make it perfect over the keys) and the run-time lookup. Pure function;
// safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace karvelo::shell {

// FNV-1a over the key's bytes, started from `seed`, followed by the 32-bit finaliser of
// MurmurHash3 so that neighbouring seeds give unrelated values.
constexpr uint32_t asset_hash(std::string_view key, uint32_t seed) {
  uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

}  // namespace karvelo::shell
