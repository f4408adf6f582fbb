// Hand-written GGUF bytes for tests of the reader: any version, either byte order, and files
// that no well-behaved writer would produce (wrong magics, absurd counts, cut-off tables).
// Plain values; one per test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "models/gguf_reader.h"

namespace karvelo::models::testing {

struct GgufBytes {
  std::uint32_t version = 3;
  bool big_endian = false;
  std::string bytes;

  // An unsigned number of `width` bytes in the file's byte order.
  GgufBytes& number(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const int place = big_endian ? width - 1 - i : i;
      bytes += static_cast<char>((value >> (8 * place)) & 0xFF);
    }
    return *this;
  }
  GgufBytes& u32(std::uint64_t value) { return number(value, 4); }
  GgufBytes& u64(std::uint64_t value) { return number(value, 8); }
  // A length or count: 32-bit in version 1, 64-bit since.
  GgufBytes& length(std::uint64_t value) { return number(value, version == 1 ? 4 : 8); }
  GgufBytes& raw(std::string_view data) {
    bytes += data;
    return *this;
  }
  GgufBytes& text(std::string_view data) { return length(data.size()).raw(data); }

  GgufBytes& header(std::uint64_t tensors, std::uint64_t entries) {
    raw(big_endian ? "FUGG" : "GGUF").u32(version);
    return length(tensors).length(entries);
  }
  // The key and value type of a metadata entry; the value follows.
  GgufBytes& key(std::string_view name, GgufType type) {
    return text(name).u32(static_cast<std::uint32_t>(type));
  }
  GgufBytes& tensor(std::string_view name, std::initializer_list<std::uint64_t> dimensions) {
    text(name).u32(dimensions.size());
    for (std::uint64_t extent : dimensions) length(extent);
    return u32(0).u64(0);  // element type F32, data offset 0
  }

  void write(const std::filesystem::path& path) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
};

// A small complete model header: two tensors of 4096 x 32000 and 4096 elements
// (131 076 096 parameters), architecture "llama", file type 15 and the kinds of entries a
// real model has around them (texts, arrays of texts and numbers, a nested array).
inline GgufBytes small_model(std::uint32_t version, bool big_endian) {
  GgufBytes file{version, big_endian, {}};
  file.header(2, 6);
  file.key("general.architecture", GgufType::kString).text("llama");
  file.key("general.name", GgufType::kString).text("tiny");
  file.key("general.file_type", GgufType::kUint32).u32(15);
  file.key("tokenizer.ggml.tokens", GgufType::kArray).u32(8).length(3);
  file.text("<s>").text("</s>").text("\xE2\x96\x81hi");
  file.key("tokenizer.ggml.scores", GgufType::kArray).u32(6).length(3).u32(0).u32(0).u32(0);
  file.key("nested", GgufType::kArray).u32(9).length(2);
  file.u32(10).length(1).u64(7);
  file.u32(8).length(0);
  file.tensor("token_embd.weight", {4096, 32000});
  file.tensor("output_norm.weight", {4096});
  return file;
}

}  // namespace karvelo::models::testing
