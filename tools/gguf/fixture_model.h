// Tiny llama-architecture GGUF models for tests, written with ggml's gguf writer.
//
// The vocabulary is SentencePiece-style: "<unk>", "<s>", "</s>", the 256 byte tokens "<0x00>" to
// "<0xFF>", the control tokens, then the words (each with all its shorter prefixes, so the
// tokenizer can merge up to the whole word). Weights are either random from a seed or scripted:
// one-hot embeddings, silent layers and an output matrix that maps each token to its chosen
// successor, so that greedy decoding follows a sequence the test picks.
//
// Pure functions of their arguments; safe to call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace karvelo::tools {

struct FixtureModelSpec {
  std::string name = "karvelo-fixture";
  std::vector<std::string> words = {"\xE2\x96\x81Hello", "\xE2\x96\x81world", "!"};
  std::vector<std::string> controls = {"<|im_start|>", "<|im_end|>"};
  std::optional<std::string> chat_template;
  uint32_t context_length = 256;
  // Scripted weights: the token that follows each named token under greedy decoding, by text;
  // every token not named is followed by `default_next`.
  std::map<std::string, std::string> next;
  std::string default_next = "</s>";
  // When set, random weights from this seed replace the scripted ones.
  std::optional<uint64_t> random_seed;
  // The architecture the file names, and the prefix of its hyperparameters' keys: "qwen2" and
  // "mistral3" read the same tensors as "llama".
  std::string architecture = "llama";
  // The length of a value head, where it differs from the key heads' (written as
  // "<architecture>.attention.value_length", the value tensors shaped to it).
  std::optional<uint32_t> value_length;
  // Metadata written over the generated values by key ("llama.block_count"), as a u32 or a text:
  // a file that lies about its shape.
  std::map<std::string, std::variant<uint32_t, std::string>> metadata;
};

// The token texts in id order.
std::vector<std::string> fixture_vocabulary(const FixtureModelSpec& spec);

// Id of the token `text`; throws std::invalid_argument when the vocabulary lacks it.
int32_t fixture_token_id(const FixtureModelSpec& spec, std::string_view text);

// Writes the model to `path`; throws std::invalid_argument for a successor that is not in the
// vocabulary and std::runtime_error when the file cannot be written.
void write_fixture_model(const FixtureModelSpec& spec, const std::filesystem::path& path);

}  // namespace karvelo::tools
