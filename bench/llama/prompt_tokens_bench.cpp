// A prompt's tokenisation in pieces over long texts without a split point (a megabyte of one
// letter, a megabyte of a Chinese paragraph without spaces) and over a megabyte of words, on a
// vocabulary file (say llama.cpp's models/ggml-vocab-llama-spm.gguf and -llama-bpe.gguf).
// Medians over the rounds, in milliseconds.
//
// Usage: prompt_tokens_bench VOCAB.gguf [ROUNDS]
#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "llama/handles.h"
#include "llama/prompt_tokens.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string repeated(const std::string& unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace karvelo::llama;
  if (argc < 2) {
    std::fprintf(stderr, "usage: prompt_tokens_bench VOCAB.gguf [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  llama_backend_init();
  llama_model_params params = llama_model_default_params();
  params.vocab_only = true;
  const ModelHandle model(llama_model_load_from_file(argv[1], params));
  if (model == nullptr) return 1;
  const PromptTokens pieces(llama_model_get_vocab(model.get()));
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"one letter", std::string(kMegabyte, 'a')},
      {"Chinese without spaces",
       repeated("\xE6\xB5\xB7\xE6\xB0\xB4\xE6\x98\xAF\xE8\x93\x9D\xE8\x89\xB2\xE7\x9A\x84\xEF\xBC"
                "\x8C\xE5\xA4\xA9\xE7\xA9\xBA\xE4\xB9\x9F\xE6\x98\xAF\xE3\x80\x82",
                kMegabyte)},
      {"words", repeated("Tell me about the sea and the sky. ", kMegabyte)},
  };
  for (const auto& [name, text] : texts) {
    std::vector<double> times;
    std::size_t tokens = 0;
    for (int round = 0; round < rounds; ++round) {
      const Clock::time_point start = Clock::now();
      const PromptTokens::Result result = pieces.tokenize({text, {}}, {});
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!result.tokens) return 1;
      tokens = result.tokens->size();
    }
    std::printf("%-24s %9.1f ms  %zu tokens\n", name, median(times), tokens);
  }
  llama_backend_free();
  return 0;
}
