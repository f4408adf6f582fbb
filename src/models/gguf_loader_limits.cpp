// The loader's limits checked over our GGUF reader; see gguf_loader_limits.h.
#include "models/gguf_loader_limits.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/gguf_reader.h"
#include "models/split_part.h"
#include "text/decimal.h"

namespace karvelo::models {
namespace {

constexpr std::string_view kArchitectureKey = "general.architecture";

constexpr std::uint64_t kMaxEmbedding = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxHeads = 4096;
constexpr std::uint64_t kMaxHeadLength = 65536;

// The per-architecture keys the check reads, after "<architecture>.".
constexpr std::array<std::string_view, 14> kSuffixes = {
    "block_count",          "nextn_predict_layers",
    "expert_count",         "expert_used_count",
    "expert_group_count",   "expert_group_used_count",
    "rope.scaling.type",    "embedding_length",
    "attention.head_count", "attention.head_count_kv",
    "attention.key_length", "attention.value_length",
    "posnet.block_count",   "convnext.block_count",
};

// Copied from llama.cpp v0.4.0 (see gguf_loader_limits.h): LLAMA_ROPE_SCALING_TYPES of
// llama-model.cpp.
constexpr std::array<std::string_view, 4> kRopeScalingTypes = {"none", "linear", "yarn",
                                                               "longrope"};

// Architectures with blocks that have no attention: the recurrent and hybrid ones (those of
// llm_arch_is_recurrent and llm_arch_is_hybrid in llama.cpp v0.4.0's llama-arch.cpp) and the
// convolutional "wavtokenizer-dec". The first block of any other needs heads, or its attention
// tensors come out empty.
constexpr std::array<std::string_view, 24> kWithoutAttention = {
    "mamba",      "mamba2",         "rwkv6",     "rwkv6qwen2",    "rwkv7",       "arwkv7",
    "jamba",      "falcon-h1",      "plamo2",    "granitehybrid", "lfm2",        "lfm2moe",
    "nemotron_h", "nemotron_h_moe", "qwen3next", "kimi-linear",   "bailingmoe3", "kimi-k3",
    "qwen35",     "qwen35moe",      "qwen4exp",  "deepseek4",     "minimax-01",  "wavtokenizer-dec",
};

// Architectures whose loader drops a single expert (and its used count) to none (llama.cpp
// v0.4.0's llama-model.cpp).
constexpr std::array<std::string_view, 2> kSingleExpertDropped = {"hunyuan-dense", "hunyuan_vl"};

// The values of one architecture's keys as the loader reads them: 32-bit unsigned numbers, one
// value or one per block, and texts. A key the loader would refuse for its type reads as absent.
class Hyperparameters {
 public:
  Hyperparameters(const GgufContents& contents, std::string architecture)
      : contents_(contents), prefix_(std::move(architecture) + ".") {}

  std::string key(std::string_view suffix) const { return prefix_ + std::string(suffix); }

  std::optional<std::uint64_t> number(std::string_view suffix) const {
    const GgufValue* value = find(suffix);
    if (value == nullptr || value->type != GgufType::kUint32) return std::nullopt;
    return std::get<std::uint64_t>(value->value);
  }

  // One value per block, from a number or an array of as many 32-bit values or bools.
  std::optional<std::vector<std::uint64_t>> per_block(std::string_view suffix,
                                                      std::uint64_t blocks) const {
    if (auto single = number(suffix)) return std::vector<std::uint64_t>(blocks, *single);
    const GgufValue* value = find(suffix);
    if (value == nullptr || value->type != GgufType::kArray) return std::nullopt;
    const auto& array = std::get<GgufArray>(value->value);
    const bool readable = array.element_type == GgufType::kUint32 ||
                          array.element_type == GgufType::kInt32 ||
                          array.element_type == GgufType::kBool;
    if (!readable || array.count != blocks || array.values.size() != blocks) return std::nullopt;
    std::vector<std::uint64_t> values = array.values;
    if (array.element_type == GgufType::kBool) {
      for (auto& v : values) v = v != 0 ? 1 : 0;
    }
    return values;
  }

  const std::string* text(std::string_view suffix) const {
    const GgufValue* value = find(suffix);
    return value == nullptr ? nullptr : std::get_if<std::string>(&value->value);
  }

 private:
  const GgufValue* find(std::string_view suffix) const {
    const auto found = contents_.values.find(key(suffix));
    return found == contents_.values.end() ? nullptr : &found->second;
  }

  const GgufContents& contents_;
  std::string prefix_;
};

template <class List>
bool contains(const List& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

Error refusal(const std::string& key, std::uint64_t value, std::string_view why) {
  return Error(key + " is " + text::decimal(value) + ", " + std::string(why));
}

std::uint64_t largest(const std::vector<std::uint64_t>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The checks in the loader's order; the first one that fails is the answer.
Result<void> check_blocks(const Hyperparameters& h, std::string_view architecture,
                          std::uint64_t blocks) {
  if (blocks < 1 || blocks > kMaxBlocks) {
    return refusal(h.key("block_count"), blocks, "not within 1 to 512");
  }
  if (const auto nextn = h.number("nextn_predict_layers"); nextn && *nextn > blocks) {
    return refusal(h.key("nextn_predict_layers"), *nextn, "more than the block count");
  }
  if (architecture != "wavtokenizer-dec") return {};
  for (std::string_view part : {"posnet.block_count", "convnext.block_count"}) {
    if (const auto count = h.number(part); count && *count > blocks) {
      return refusal(h.key(part), *count, "more than the block count");
    }
  }
  return {};
}

Result<void> check_experts(const Hyperparameters& h, std::string_view architecture,
                           std::uint64_t blocks) {
  std::uint64_t experts = h.number("expert_count").value_or(0);
  std::uint64_t used =
      largest(h.per_block("expert_used_count", blocks).value_or(std::vector<std::uint64_t>{}));
  if (experts <= 1 && contains(kSingleExpertDropped, architecture)) experts = used = 0;
  const std::uint64_t groups = h.number("expert_group_count").value_or(0);
  const std::uint64_t groups_used = h.number("expert_group_used_count").value_or(0);
  if (experts > kMaxExperts) return refusal(h.key("expert_count"), experts, "more than 1024");
  if (used > experts) {
    return refusal(h.key("expert_used_count"), used, "more than the expert count");
  }
  if (experts == 0) {
    if (groups != 0) return refusal(h.key("expert_group_count"), groups, "without experts");
    return {};
  }
  if (used == 0) return refusal(h.key("expert_used_count"), 0, "with experts");
  if (groups >= experts) {
    return refusal(h.key("expert_group_count"), groups, "not below the expert count");
  }
  if (groups > 1) {
    if (experts % groups != 0) {
      return refusal(h.key("expert_group_count"), groups, "not dividing the expert count");
    }
    if (groups_used == 0 || groups_used >= groups) {
      return refusal(h.key("expert_group_used_count"), groups_used,
                     "not above 0 and below the group count");
    }
  }
  return {};
}

Result<void> check_attention(const Hyperparameters& h, std::string_view architecture,
                             std::uint64_t blocks) {
  const std::uint64_t embedding = h.number("embedding_length").value_or(1);
  if (embedding < 1 || embedding > kMaxEmbedding) {
    return refusal(h.key("embedding_length"), embedding, "not within 1 to 2^20");
  }
  const bool may_lack_attention = contains(kWithoutAttention, architecture);
  auto heads = h.per_block("attention.head_count", blocks);
  if (!heads && may_lack_attention) return {};
  if (!heads) heads.emplace(blocks, 0);  // the loader's default
  if (!may_lack_attention && (*heads)[0] == 0) {
    return refusal(h.key("attention.head_count"), 0, "a first block without heads");
  }
  const auto heads_kv = h.per_block("attention.head_count_kv", blocks).value_or(*heads);
  for (std::uint64_t block = 0; block < blocks; ++block) {
    const std::uint64_t n = (*heads)[block];
    const std::uint64_t n_kv = heads_kv[block];
    if (n > kMaxHeads) return refusal(h.key("attention.head_count"), n, "more than 4096");
    if (n_kv > kMaxHeads) return refusal(h.key("attention.head_count_kv"), n_kv, "more than 4096");
    if (n_kv > 0 && n % n_kv != 0) {
      return refusal(h.key("attention.head_count_kv"), n_kv, "not dividing the head count");
    }
  }
  if (largest(*heads) == 0) return {};
  // The loader derives the head lengths from the first block's heads unless they are given.
  const std::uint64_t derived = (*heads)[0] > 0 ? embedding / (*heads)[0] : 0;
  for (std::string_view part : {"attention.key_length", "attention.value_length"}) {
    const std::uint64_t length = h.number(part).value_or(derived);
    if (length < 1 || length > kMaxHeadLength) {
      return refusal(h.key(part), length, "not a head length within 1 to 65536");
    }
  }
  return {};
}

}  // namespace

Result<void> check_loader_limits(const std::filesystem::path& path) {
  static constexpr std::string_view kGeneralKeys[] = {kArchitectureKey, kSplitKeys[0],
                                                      kSplitKeys[1]};
  Result<GgufContents> general = read_gguf(path, kGeneralKeys);
  if (!general) return general.error();
  // One part of a split model loads only beside its other parts, under their own names.
  if (const auto part = split_part_in(general.value())) {
    return Error(split_part_refusal(path.filename().string(), *part));
  }
  const auto found = general->values.find(kArchitectureKey);
  const std::string* architecture =
      found == general->values.end() ? nullptr : std::get_if<std::string>(&found->second.value);
  // Without a known architecture text the loader refuses the file itself; a CLIP model has no
  // hyperparameters of its own.
  if (architecture == nullptr || *architecture == "clip") return {};

  std::vector<std::string> keys;
  for (std::string_view suffix : kSuffixes)
    keys.push_back(*architecture + "." + std::string(suffix));
  const std::vector<std::string_view> key_views(keys.begin(), keys.end());
  Result<GgufContents> contents = read_gguf(path, key_views);
  if (!contents) return contents.error();
  const Hyperparameters h(contents.value(), *architecture);

  const auto blocks = h.number("block_count");
  if (!blocks) return {};  // a required key: the loader refuses a file without it
  if (auto checked = check_blocks(h, *architecture, *blocks); !checked) return checked;
  if (auto checked = check_experts(h, *architecture, *blocks); !checked) return checked;
  if (const std::string* scaling = h.text("rope.scaling.type");
      scaling != nullptr && !contains(kRopeScalingTypes, *scaling)) {
    return Error(h.key("rope.scaling.type") + " is not one of none, linear, yarn, longrope");
  }
  return check_attention(h, *architecture, *blocks);
}

}  // namespace karvelo::models
