// Writer of the benchmark models; see bench_model.h.
#include "bench_model.h"

#include <llama.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gguf_handles.h"

namespace karvelo::tools {
namespace {

// Qwen2 0.5 B.
constexpr int64_t kEmbd = 896;
constexpr int64_t kFf = 4864;
constexpr int64_t kLayers = 24;
constexpr int64_t kHeads = 14;
constexpr int64_t kHeadsKv = 2;
// 896 / 14 = 64 per head, so two key/value heads give kEmbdKv = 128: the key and value matrices
// are much narrower than the 896-wide query.
constexpr int64_t kHeadDim = kEmbd / kHeads;
constexpr int64_t kEmbdKv = kHeadDim * kHeadsKv;

// Cheap deterministic noise; the values only need to be finite and varied.
class Noise {
 public:
  // An xorshift step, of which the top 24 bits become a fraction in [0, 1), exact in a float.
  // Subtracting 0.5 centres it, so a scale of 0.05 gives values from -0.025 to just below 0.025.
  float next(float scale) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return scale * (static_cast<float>(state_ >> 40) / static_cast<float>(1u << 24) - 0.5f);
  }

 private:
  // Must not be zero: shifts and XORs keep a zero state at zero, and next() would return the same
  // value forever.
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

GgufContextPtr read_vocabulary(const std::filesystem::path& vocab_path) {
  // no_alloc is true and no ggml context is requested, so tensor data is not loaded.
  gguf_init_params params{true, nullptr};
  GgufContextPtr vocab(gguf_init_from_file(vocab_path.c_str(), params));
  if (!vocab) throw std::runtime_error("cannot read vocabulary " + vocab_path.string());
  return vocab;
}

int64_t vocabulary_size(const gguf_context* vocab) {
  const int64_t key = gguf_find_key(vocab, "tokenizer.ggml.tokens");
  if (key < 0) throw std::runtime_error("vocabulary file has no tokenizer.ggml.tokens");
  return static_cast<int64_t>(gguf_get_arr_n(vocab, key));
}

void write_f16_model(const gguf_context* vocab, const std::filesystem::path& path) {
  const int64_t n_vocab = vocabulary_size(vocab);
  GgufContextPtr gguf(gguf_init_empty());
  gguf_set_kv(gguf.get(), vocab);
  // Keep only the tokenizer of the vocabulary file.
  for (int64_t i = gguf_get_n_kv(gguf.get()) - 1; i >= 0; --i) {
    // The copy is needed because removing the key frees the string gguf_get_key points to. Walking
    // from the last index down keeps the indices still to be visited valid.
    const std::string key = gguf_get_key(gguf.get(), i);
    if (key.rfind("tokenizer.", 0) != 0) gguf_remove_key(gguf.get(), key.c_str());
  }
  gguf_set_val_str(gguf.get(), "general.architecture", "qwen2");
  gguf_set_val_str(gguf.get(), "general.name", "karvelo-bench-qwen2-0.5b");
  gguf_set_val_u32(gguf.get(), "general.file_type", 1);  // mostly F16
  gguf_set_val_u32(gguf.get(), "qwen2.context_length", 32768);
  gguf_set_val_u32(gguf.get(), "qwen2.embedding_length", kEmbd);
  gguf_set_val_u32(gguf.get(), "qwen2.feed_forward_length", kFf);
  gguf_set_val_u32(gguf.get(), "qwen2.block_count", kLayers);
  gguf_set_val_u32(gguf.get(), "qwen2.attention.head_count", kHeads);
  gguf_set_val_u32(gguf.get(), "qwen2.attention.head_count_kv", kHeadsKv);
  gguf_set_val_f32(gguf.get(), "qwen2.rope.freq_base", 1000000.0f);
  gguf_set_val_f32(gguf.get(), "qwen2.attention.layer_norm_rms_epsilon", 1e-6f);

  // The arena has a fixed size, so these sums must match the matrix() and vector() calls below; a
  // tensor added there has to be counted here too.
  const int64_t matrix_elements =
      n_vocab * kEmbd + kLayers * (2 * kEmbd * kEmbd + 2 * kEmbd * kEmbdKv + 3 * kEmbd * kFf);
  // Per layer, two norms and the query bias take 896 each and the key and value biases 128 each,
  // 2944 in all.
  const int64_t vector_elements = kEmbd + kLayers * (2 * kEmbd + kEmbd + 2 * kEmbdKv);
  // The embedding and the output norm, then seven matrices and five vectors per layer: 2 + 12 * 24
  // = 290.
  const std::size_t tensors = 2 + 12 * kLayers;
  GgmlContextPtr arena =
      make_tensor_arena(static_cast<std::size_t>(matrix_elements) * sizeof(ggml_fp16_t) +
                        static_cast<std::size_t>(vector_elements) * sizeof(float) +
                        tensors * (ggml_tensor_overhead() + 64));

  // One generator feeds all tensors in call order, so moving or resizing one changes the values of
  // those after it.
  Noise noise;
  auto matrix = [&](const std::string& name, int64_t ne0, int64_t ne1) {
    ggml_tensor* t = ggml_new_tensor_2d(arena.get(), GGML_TYPE_F16, ne0, ne1);
    ggml_set_name(t, name.c_str());
    auto* data = static_cast<ggml_fp16_t*>(t->data);
    for (int64_t i = 0; i < ne0 * ne1; ++i) data[i] = ggml_fp32_to_fp16(noise.next(0.05f));
    gguf_add_tensor(gguf.get(), t);
  };
  // Values spread evenly around `base`: norms (1.0, 0.1) stay within 0.95 to 1.05, biases (0.0,
  // 0.02) within -0.01 to 0.01.
  auto vector = [&](const std::string& name, int64_t ne0, float base, float spread) {
    ggml_tensor* t = ggml_new_tensor_1d(arena.get(), GGML_TYPE_F32, ne0);
    ggml_set_name(t, name.c_str());
    auto* data = static_cast<float*>(t->data);
    for (int64_t i = 0; i < ne0; ++i) data[i] = base + noise.next(spread);
    gguf_add_tensor(gguf.get(), t);
  };

  // ne0 is the row length, so this is one row of 896 per token. No output.weight is written;
  // llama.cpp then reuses this matrix for the qwen2 output.
  matrix("token_embd.weight", kEmbd, n_vocab);
  vector("output_norm.weight", kEmbd, 1.0f, 0.1f);
  for (int64_t layer = 0; layer < kLayers; ++layer) {
    const std::string blk = "blk." + std::to_string(layer) + ".";
    vector(blk + "attn_norm.weight", kEmbd, 1.0f, 0.1f);
    matrix(blk + "attn_q.weight", kEmbd, kEmbd);
    vector(blk + "attn_q.bias", kEmbd, 0.0f, 0.02f);
    matrix(blk + "attn_k.weight", kEmbd, kEmbdKv);
    vector(blk + "attn_k.bias", kEmbdKv, 0.0f, 0.02f);
    matrix(blk + "attn_v.weight", kEmbd, kEmbdKv);
    vector(blk + "attn_v.bias", kEmbdKv, 0.0f, 0.02f);
    matrix(blk + "attn_output.weight", kEmbd, kEmbd);
    vector(blk + "ffn_norm.weight", kEmbd, 1.0f, 0.1f);
    matrix(blk + "ffn_gate.weight", kEmbd, kFf);
    matrix(blk + "ffn_up.weight", kEmbd, kFf);
    matrix(blk + "ffn_down.weight", kFf, kEmbd);
  }
  // `false` asks for the tensor data as well as the metadata. The data still lives in `arena`,
  // which must therefore outlast this call.
  if (!gguf_write_to_file(gguf.get(), path.c_str(), false)) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void quantize(const std::filesystem::path& from, const std::filesystem::path& to,
              llama_ftype type) {
  llama_model_quantize_params params = llama_model_quantize_default_params();
  params.ftype = type;
  if (llama_model_quantize(from.c_str(), to.c_str(), &params) != 0) {
    throw std::runtime_error("cannot quantize to " + to.string());
  }
}

}  // namespace

void write_bench_models(const std::filesystem::path& vocab_path,
                        const std::filesystem::path& out_dir) {
  std::filesystem::create_directories(out_dir);
  const auto f16 = out_dir / "bench-f16.gguf.tmp";
  // The temporary vocabulary handle lives until the end of this statement, so the raw pointer
  // stays valid throughout the call.
  write_f16_model(read_vocabulary(vocab_path).get(), f16);
  llama_backend_init();
  // Both outputs are quantized from the F16 file, not from each other, so neither inherits the
  // other's rounding. The file can go only after the second pass.
  quantize(f16, out_dir / "bench-q8_0.gguf", LLAMA_FTYPE_MOSTLY_Q8_0);
  quantize(f16, out_dir / "bench-q4_k_m.gguf", LLAMA_FTYPE_MOSTLY_Q4_K_M);
  llama_backend_free();
  std::filesystem::remove(f16);
}

}  // namespace karvelo::tools
