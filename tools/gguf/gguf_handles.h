// Owning handles for ggml and gguf contexts used by the model writers. Not shared across threads.
#pragma once

#include <ggml.h>
#include <gguf.h>

#include <cstddef>
#include <memory>
#include <stdexcept>

namespace karvelo::tools {

struct GgmlContextFree {
  void operator()(ggml_context* ctx) const { ggml_free(ctx); }
};
struct GgufContextFree {
  void operator()(gguf_context* ctx) const { gguf_free(ctx); }
};
using GgmlContextPtr = std::unique_ptr<ggml_context, GgmlContextFree>;
using GgufContextPtr = std::unique_ptr<gguf_context, GgufContextFree>;

// A ggml context that owns `bytes` of tensor memory; throws std::runtime_error on failure.
inline GgmlContextPtr make_tensor_arena(std::size_t bytes) {
  ggml_init_params params{bytes, nullptr, false};
  GgmlContextPtr ctx(ggml_init(params));
  if (!ctx) throw std::runtime_error("ggml_init failed");
  return ctx;
}

}  // namespace karvelo::tools
