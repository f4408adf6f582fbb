// The bytes of small GGUF model files for the tests of what a download installs: one I8
// tensor "w" whose data fills the file after the header, optionally with the split keys of one
// part of a split model, as llama.cpp's gguf-split writes them. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace karvelo::testing {

// Part `number` (from 0) of `count`.
struct GgufSplit {
  std::uint16_t number = 0;
  std::uint16_t count = 2;
};

// The header of a model whose tensor data is `data_bytes` long, up to where that data begins
// (padded to 32 bytes): the whole file is the header and then that many bytes.
inline std::string gguf_model_head(std::uint64_t data_bytes,
                                   std::optional<GgufSplit> split = std::nullopt) {
  std::string bytes;
  const auto number = [&bytes](std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const auto text = [&](std::string_view value) {
    number(value.size(), 8);
    bytes += value;
  };
  bytes += "GGUF";
  number(3, 4);              // version
  number(1, 8);              // tensors
  number(split ? 2 : 0, 8);  // metadata entries
  if (split) {
    text("split.no");
    number(2, 4);  // uint16
    number(split->number, 2);
    text("split.count");
    number(2, 4);
    number(split->count, 2);
  }
  text("w");
  number(1, 4);           // dimensions
  number(data_bytes, 8);  // elements
  number(24, 4);          // I8
  number(0, 8);           // offset in the data section
  bytes.append((32 - bytes.size() % 32) % 32, '\0');
  return bytes;
}

// A whole model: the header and `data_bytes` bytes of data ('d').
inline std::string gguf_model(std::uint64_t data_bytes,
                              std::optional<GgufSplit> split = std::nullopt) {
  return gguf_model_head(data_bytes, split) + std::string(data_bytes, 'd');
}

}  // namespace karvelo::testing
