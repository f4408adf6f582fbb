// The byte sizes of the tensor element types a GGUF file may name, as ggml lays them out: each
// type stores its elements in blocks of a fixed count and byte size. Copied from ggml as
// llama.cpp v0.4.0 ships it (the type_traits table of ggml.c, GGML_TYPE_COUNT 43); a test
// compares it with the linked ggml, so another version of llama.cpp that changes it fails the
// suite. Pure values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace karvelo::models {

struct TensorBlock {
  std::uint64_t elements;  // elements per block
  std::uint64_t bytes;     // bytes per block
};

// The number of types ggml numbers (GGML_TYPE_COUNT).
inline constexpr std::uint32_t kTensorTypeCount = 43;

// The block of the element type numbered `type`; nothing for a number beyond the table or one
// whose type ggml removed (its block is empty there).
std::optional<TensorBlock> tensor_block(std::uint32_t type);

}  // namespace karvelo::models
