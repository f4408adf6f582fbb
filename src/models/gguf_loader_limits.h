// The hyperparameters of a GGUF file that llama.cpp's loader takes on trust. Its loader asserts
// on some of them (a block count outside 1 to 512, expert counts that do not add up, an unknown
// rope scaling type) and builds tensor shapes and the attention graph from others, asserting
// again when a shape comes out empty; an assertion ends the whole process. This check reads the
// file with our own reader and refuses such a file before llama.cpp sees it. Pure functions of
// the file; safe to call from any thread.
//
// The bounds and lists are copied from llama.cpp v0.4.0, the version scripts/setup-llama.sh
// pins (the source node-llama-cpp 3.21.1 ships): LLAMA_MAX_LAYERS and LLAMA_MAX_EXPERTS of
// llama-hparams.h, the rope scaling names of llama-model.cpp, the architectures of
// llm_arch_is_recurrent and llm_arch_is_hybrid (llama-arch.cpp) and those whose loader drops a
// single expert. Another version of llama.cpp needs them read again.
#pragma once

#include <filesystem>

#include "models/error.h"

namespace karvelo::models {

// The largest block count llama.cpp keeps per-layer values for, and its largest expert count
// (LLAMA_MAX_LAYERS and LLAMA_MAX_EXPERTS of llama.cpp v0.4.0).
inline constexpr std::uint64_t kMaxBlocks = 512;
inline constexpr std::uint64_t kMaxExperts = 1024;

// Checks the file at `path` before it is loaded. Fails with split_part_refusal (split_part.h)
// for one part of a split model, and, with a text naming the key and why,
// when it cannot be read as a GGUF file (a FIFO, a folder, a corrupt file) or when one of its
// "<architecture>." hyperparameters lies outside what the loader accepts:
// - "block_count" 1 to kMaxBlocks; "nextn_predict_layers" at most the block count;
// - "expert_count" at most kMaxExperts; "expert_used_count" (one value or one per block) at
//   most the expert count and, with experts, above 0; "expert_group_count" below the expert
//   count, dividing it when above 1, with "expert_group_used_count" above 0 and below the group
//   count; without experts no used experts and no groups;
// - "rope.scaling.type" one of "none", "linear", "yarn", "longrope";
// - "embedding_length" 1 to 2^20; "attention.head_count" and "attention.head_count_kv" (one
//   value or one per block) at most 4096, the key-value count dividing the head count, and
//   heads in the first block unless the architecture is a recurrent or hybrid one;
//   "attention.key_length" and "attention.value_length" at most 65536; where a block has heads,
//   a head length of at least 1 (the given one, else the embedding length over the heads of
//   the first block);
// - for "wavtokenizer-dec", "posnet.block_count" and "convnext.block_count" at most the block
//   count.
// A key of another type than the loader reads is left to the loader, which refuses it itself.
Result<void> check_loader_limits(const std::filesystem::path& path);

}  // namespace karvelo::models
