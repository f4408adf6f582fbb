// A realistic-size random-weight model for benchmarks: the shape of a 0.5 B-parameter qwen2
// model with a real tokenizer, quantized through llama.cpp. Single-threaded; slow (seconds).
#pragma once

#include <filesystem>

namespace karvelo::tools {

// Writes `out_dir`/bench-q8_0.gguf and `out_dir`/bench-q4_k_m.gguf, taking the tokenizer from
// the GGUF vocabulary file `vocab_path`. Throws std::runtime_error on any failure.
void write_bench_models(const std::filesystem::path& vocab_path,
                        const std::filesystem::path& out_dir);

}  // namespace karvelo::tools
