// Writer of the tiny test models; see fixture_model.h.
#include "fixture_model.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "gguf_handles.h"

namespace karvelo::tools {
namespace {

// SentencePiece token types as llama.cpp reads them.
enum TokenType : int32_t { kNormal = 1, kUnknown = 2, kControl = 3, kByte = 6 };

// The logit a scripted successor gets per unit of normalised activation: large enough that
// temperature, top-k and top-p sampling all keep the scripted choice.
constexpr float kScriptedLogitScale = 8.0f;

// Three parallel arrays in which the index is the token id. add() must extend all three together,
// and the order of its calls decides the ids.
struct Vocabulary {
  std::vector<std::string> texts;
  std::vector<float> scores;
  std::vector<int32_t> types;

  void add(std::string text, float score, int32_t type) {
    // The first entry wins and keeps its score and type, so a word prefix equal to a control token
    // stays a control token.
    if (std::find(texts.begin(), texts.end(), text) != texts.end()) return;
    texts.push_back(std::move(text));
    scores.push_back(score);
    types.push_back(type);
  }
};

// Continuation bytes have the form 10xxxxxx: in "é" (C3 A9) the second byte matches and the first
// does not.
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The ids are laid out in a fixed order: 0 to 2 for the special tokens, 3 to 258 for the bytes,
// then controls, then word prefixes. set_metadata() writes ids 0, 1 and 2 as literals, so the
// first three calls must stay first.
Vocabulary build_vocabulary(const FixtureModelSpec& spec) {
  Vocabulary vocab;
  vocab.add("<unk>", 0.0f, kUnknown);
  vocab.add("<s>", 0.0f, kControl);
  vocab.add("</s>", 0.0f, kControl);
  for (int byte = 0; byte < 256; ++byte) {
    char text[8];
    std::snprintf(text, sizeof text, "<0x%02X>", byte);
    vocab.add(text, 0.0f, kByte);
  }
  for (const auto& control : spec.controls) vocab.add(control, 0.0f, kControl);
  for (const auto& word : spec.words) {
    // Every prefix that ends on a character boundary, longer ones scoring higher.
    int characters = 0;
    // For "hé" (68 C3 A9), end 1 adds "h" with score 1, end 2 is skipped because it would split
    // the "é", and end 3 adds "hé" with score 2. llama.cpp joins neighbours whose combined text is
    // a token, so the prefixes let a word grow character by character.
    for (std::size_t end = 1; end <= word.size(); ++end) {
      if (end < word.size() && is_utf8_continuation(word[end])) continue;
      ++characters;
      vocab.add(word.substr(0, end), static_cast<float>(characters), kNormal);
    }
  }
  return vocab;
}

int32_t id_of(const Vocabulary& vocab, std::string_view text) {
  auto it = std::find(vocab.texts.begin(), vocab.texts.end(), text);
  if (it == vocab.texts.end()) {
    throw std::invalid_argument("fixture vocabulary has no token \"" + std::string(text) + "\"");
  }
  return static_cast<int32_t>(it - vocab.texts.begin());
}

struct Shape {
  int64_t n_vocab, n_embd, n_ff, n_head, n_head_kv, n_layer;
};

// Scripted models round the token count up to a multiple of 64: 300 tokens give (300 + 63) / 64 *
// 64 = 320. embeddings() and output() use token ids as column numbers, so n_embd must not be
// smaller than n_vocab.
Shape shape_for(const FixtureModelSpec& spec, int64_t n_vocab) {
  if (spec.random_seed) return {n_vocab, 64, 128, 4, 2, 2};
  // One-hot embeddings need a dimension per token.
  const int64_t n_embd = (n_vocab + 63) / 64 * 64;
  return {n_vocab, n_embd, 32, 2, 2, 1};
}

// Fills the tensors with scripted or random values.
class WeightFiller {
 public:
  // Each token is followed by default_next unless spec.next names another successor. An unknown
  // text makes id_of() throw, so a scripted spec needs a default_next that is in the vocabulary.
  // Random models return before any of these lookups.
  WeightFiller(const FixtureModelSpec& spec, const Vocabulary& vocab)
      : random_(spec.random_seed.has_value()), rng_(spec.random_seed.value_or(0)) {
    if (random_) return;
    successor_.assign(vocab.texts.size(), id_of(vocab, spec.default_next));
    for (const auto& [from, to] : spec.next) successor_[id_of(vocab, from)] = id_of(vocab, to);
  }

  void ones(ggml_tensor* t) { std::fill_n(data(t), ggml_nelements(t), 1.0f); }

  // Weights that scripted models leave silent, so the residual stream carries the embedding.
  void silent(ggml_tensor* t) {
    if (random_) return gaussian(t, 0.05f);
    std::fill_n(data(t), ggml_nelements(t), 0.0f);
  }

  void embeddings(ggml_tensor* t) {
    if (random_) return gaussian(t, 1.0f);
    std::fill_n(data(t), ggml_nelements(t), 0.0f);
    // Row `token` gets its single 1 in column `token`; with rows of 320, token 2 sets element 2 *
    // 320 + 2 = 642.
    for (int64_t token = 0; token < t->ne[1]; ++token) data(t)[token * t->ne[0] + token] = 1.0f;
  }

  // With n_embd 320, RMS normalisation raises the one-hot 1 to about 17.9, so the scripted
  // successor gets a logit near 143 and the other tokens 0. Tokens sharing a successor set
  // different columns of the same row and do not collide.
  void output(ggml_tensor* t) {
    if (random_) return gaussian(t, 0.2f);
    std::fill_n(data(t), ggml_nelements(t), 0.0f);
    // Row v holds the logit weights of token v; column `token` is the one-hot input dimension.
    for (int64_t token = 0; token < static_cast<int64_t>(successor_.size()); ++token) {
      data(t)[successor_[token] * t->ne[0] + token] = kScriptedLogitScale;
    }
  }

 private:
  static float* data(ggml_tensor* t) { return static_cast<float*>(t->data); }

  // Draws from the shared rng_, so a random model depends on the order in which
  // write_fixture_model() fills its tensors. The standard leaves the algorithm of
  // normal_distribution open, so one seed may give other values with another standard library.
  void gaussian(ggml_tensor* t, float stddev) {
    std::normal_distribution<float> dist(0.0f, stddev);
    float* values = data(t);
    for (int64_t i = 0; i < ggml_nelements(t); ++i) values[i] = dist(rng_);
  }

  bool random_;
  std::mt19937_64 rng_;
  // The next token id for each token id; stays empty in random models.
  std::vector<int32_t> successor_;
};

void set_metadata(gguf_context* gguf, const FixtureModelSpec& spec, const Vocabulary& vocab,
                  const Shape& shape) {
  // Returns a temporary string, so its c_str() may be used only within the same call expression.
  const auto key = [&spec](std::string_view suffix) {
    return spec.architecture + "." + std::string(suffix);
  };
  gguf_set_val_str(gguf, "general.architecture", spec.architecture.c_str());
  gguf_set_val_str(gguf, "general.name", spec.name.c_str());
  gguf_set_val_u32(gguf, "general.file_type", 0);  // all F32
  gguf_set_val_u32(gguf, key("context_length").c_str(), spec.context_length);
  gguf_set_val_u32(gguf, key("embedding_length").c_str(), static_cast<uint32_t>(shape.n_embd));
  gguf_set_val_u32(gguf, key("feed_forward_length").c_str(), static_cast<uint32_t>(shape.n_ff));
  gguf_set_val_u32(gguf, key("block_count").c_str(), static_cast<uint32_t>(shape.n_layer));
  gguf_set_val_u32(gguf, key("attention.head_count").c_str(), static_cast<uint32_t>(shape.n_head));
  gguf_set_val_u32(gguf, key("attention.head_count_kv").c_str(),
                   static_cast<uint32_t>(shape.n_head_kv));
  gguf_set_val_u32(gguf, key("rope.dimension_count").c_str(),
                   static_cast<uint32_t>(shape.n_embd / shape.n_head));
  // write_fixture_model() sizes attn_v.weight from the same field, so the two must change
  // together.
  if (spec.value_length) {
    gguf_set_val_u32(gguf, key("attention.value_length").c_str(), *spec.value_length);
  }
  gguf_set_val_f32(gguf, key("attention.layer_norm_rms_epsilon").c_str(), 1e-5f);
  gguf_set_val_u32(gguf, key("vocab_size").c_str(), static_cast<uint32_t>(shape.n_vocab));

  // Borrows pointers from vocab.texts, which must stay unchanged until the token array is set.
  std::vector<const char*> texts;
  for (const auto& text : vocab.texts) texts.push_back(text.c_str());
  gguf_set_val_str(gguf, "tokenizer.ggml.model", "llama");
  gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", texts.data(), texts.size());
  gguf_set_arr_data(gguf, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, vocab.scores.data(),
                    vocab.scores.size());
  gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, vocab.types.data(),
                    vocab.types.size());
  gguf_set_val_u32(gguf, "tokenizer.ggml.unknown_token_id", 0);
  gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", 1);
  gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", 2);
  gguf_set_val_bool(gguf, "tokenizer.ggml.add_bos_token", true);
  gguf_set_val_bool(gguf, "tokenizer.ggml.add_eos_token", false);
  if (spec.chat_template) {
    gguf_set_val_str(gguf, "tokenizer.chat_template", spec.chat_template->c_str());
  }
  // Runs last so that a spec can replace a value set above. These keys are taken as written,
  // without the architecture prefix.
  for (const auto& [key, value] : spec.metadata) {
    if (const auto* number = std::get_if<uint32_t>(&value)) {
      gguf_set_val_u32(gguf, key.c_str(), *number);
    } else {
      gguf_set_val_str(gguf, key.c_str(), std::get<std::string>(value).c_str());
    }
  }
}

}  // namespace

std::vector<std::string> fixture_vocabulary(const FixtureModelSpec& spec) {
  return build_vocabulary(spec).texts;
}

// Rebuilds the vocabulary on each call. It depends only on the spec, so the id matches the one in
// a file written from an equal spec.
int32_t fixture_token_id(const FixtureModelSpec& spec, std::string_view text) {
  return id_of(build_vocabulary(spec), text);
}

// The vocabulary comes first because its size sets the shape and its ids drive the scripted
// weights. The arena is then sized once for all tensors before the first is created.
void write_fixture_model(const FixtureModelSpec& spec, const std::filesystem::path& path) {
  const Vocabulary vocab = build_vocabulary(spec);
  const Shape s = shape_for(spec, static_cast<int64_t>(vocab.texts.size()));
  WeightFiller fill(spec, vocab);

  const int64_t head_dim = s.n_embd / s.n_head;
  const int64_t n_embd_kv = head_dim * s.n_head_kv;
  // Only the value width follows value_length; keys keep n_embd / n_head. A random model without
  // an override has 64 / 4 = 16 per head and 32 for both.
  const int64_t n_embd_v = spec.value_length.value_or(head_dim) * s.n_head_kv;
  // Must equal the total size of the tensors created below, since the arena does not grow:
  // embedding, output and final norm, then seven matrices and two norms per layer.
  const std::size_t floats = static_cast<std::size_t>(
      2 * s.n_vocab * s.n_embd + s.n_embd +
      s.n_layer * (2 * s.n_embd * s.n_embd + s.n_embd * (n_embd_kv + n_embd_v) +
                   3 * s.n_embd * s.n_ff + 2 * s.n_embd));
  // Three global tensors and nine per layer: 12 for a scripted model, 21 for a random one.
  const std::size_t tensor_count = 3 + 9 * static_cast<std::size_t>(s.n_layer);
  GgmlContextPtr arena =
      make_tensor_arena(floats * sizeof(float) + tensor_count * (ggml_tensor_overhead() + 64));
  GgufContextPtr gguf(gguf_init_empty());
  set_metadata(gguf.get(), spec, vocab, s);

  // An ne1 of 0 asks for a vector, as the norms need.
  auto tensor = [&](const std::string& name, int64_t ne0, int64_t ne1) {
    ggml_tensor* t = ne1 == 0 ? ggml_new_tensor_1d(arena.get(), GGML_TYPE_F32, ne0)
                              : ggml_new_tensor_2d(arena.get(), GGML_TYPE_F32, ne0, ne1);
    ggml_set_name(t, name.c_str());
    return t;
  };
  std::vector<ggml_tensor*> ordered;
  auto add = [&](ggml_tensor* t) { ordered.push_back(t); };

  ggml_tensor* embd = tensor("token_embd.weight", s.n_embd, s.n_vocab);
  fill.embeddings(embd);
  add(embd);
  ggml_tensor* norm = tensor("output_norm.weight", s.n_embd, 0);
  fill.ones(norm);
  add(norm);
  ggml_tensor* out = tensor("output.weight", s.n_embd, s.n_vocab);
  fill.output(out);
  add(out);
  for (int64_t layer = 0; layer < s.n_layer; ++layer) {
    const std::string blk = "blk." + std::to_string(layer) + ".";
    for (const char* name : {"attn_norm.weight", "ffn_norm.weight"}) {
      ggml_tensor* t = tensor(blk + name, s.n_embd, 0);
      fill.ones(t);
      add(t);
    }
    const struct {
      const char* name;
      int64_t ne0, ne1;
    } matrices[] = {
        {"attn_q.weight", s.n_embd, s.n_embd}, {"attn_k.weight", s.n_embd, n_embd_kv},
        {"attn_v.weight", s.n_embd, n_embd_v}, {"attn_output.weight", s.n_embd, s.n_embd},
        {"ffn_gate.weight", s.n_embd, s.n_ff}, {"ffn_up.weight", s.n_embd, s.n_ff},
        {"ffn_down.weight", s.n_ff, s.n_embd},
    };
    for (const auto& m : matrices) {
      ggml_tensor* t = tensor(blk + m.name, m.ne0, m.ne1);
      fill.silent(t);
      add(t);
    }
  }
  // Adding a tensor records a pointer to its data rather than a copy, so `arena` must live until
  // the file is written.
  for (ggml_tensor* t : ordered) gguf_add_tensor(gguf.get(), t);

  if (!gguf_write_to_file(gguf.get(), path.c_str(), false)) {
    throw std::runtime_error("cannot write fixture model " + path.string());
  }
}

}  // namespace karvelo::tools
