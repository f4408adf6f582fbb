// Telling the parts of a split model apart; see split_part.h.
#include "models/split_part.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <variant>

#include "text/decimal.h"

namespace karvelo::models {
namespace {

// "-PPPPP-of-NNNNN.gguf"
constexpr std::size_t kDigits = 5;
// 1 + 5 + 4 + 5 + 5 = 20 characters: the dash, the part, "-of-", the count and the extension.
constexpr std::size_t kSuffixLength = 1 + kDigits + 4 + kDigits + 5;

// Reading into an unsigned type takes no sign or leading space, and the end test refuses text such
// as "12a45". "00002" gives 2.
std::optional<std::uint32_t> five_digits(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.size() != kDigits) {
    return std::nullopt;
  }
  return value;
}

// The value of `key` as llama.cpp's loader reads the split keys: a 16-bit number. A value of
// another type that fits in 16 bits reads as that number; one outside them reads as none.
std::optional<std::uint16_t> split_number(const GgufContents& contents, std::string_view key) {
  const auto found = contents.values.find(key);
  if (found == contents.values.end()) return std::nullopt;
  std::optional<std::uint64_t> number;
  if (const auto* value = std::get_if<std::uint64_t>(&found->second.value)) number = *value;
  if (const auto* value = std::get_if<std::int64_t>(&found->second.value); value && *value >= 0) {
    number = static_cast<std::uint64_t>(*value);
  }
  // 65535 is still accepted and 65536 is not, so the cast below never cuts a value short.
  if (!number || *number > UINT16_MAX) return std::nullopt;
  return static_cast<std::uint16_t>(*number);
}

}  // namespace

std::optional<SplitPart> split_part_named(std::string_view name) {
  // At least one character must stand before the suffix, so the bare "-00001-of-00002.gguf" is no
  // part; the test also keeps the subtraction below from wrapping.
  if (name.size() <= kSuffixLength) return std::nullopt;
  const std::string_view suffix = name.substr(name.size() - kSuffixLength);
  if (suffix[0] != '-' || suffix.substr(1 + kDigits, 4) != "-of-") return std::nullopt;
  const std::string_view extension = suffix.substr(kSuffixLength - 5);
  if (extension != ".gguf" && extension != ".GGUF") return std::nullopt;
  const auto part = five_digits(suffix.substr(1, kDigits));
  const auto parts = five_digits(suffix.substr(1 + kDigits + 4, kDigits));
  // "m-00001-of-00001.gguf" is a whole model in one file and gives nothing, as does part 3 of 2 or
  // part 0.
  if (!part || !parts || *parts < 2 || *part < 1 || *part > *parts) return std::nullopt;
  return SplitPart{*part, *parts};
}

// Meant for a name split_part_named has matched: "model-00001-of-00003.gguf" gives "model". A name
// shorter than the suffix would wrap the subtraction and come back whole.
std::string_view split_model_prefix(std::string_view name) {
  return name.substr(0, name.size() - kSuffixLength);
}

std::string split_part_refusal(std::string_view name, SplitPart part) {
  return std::string(name) + " is part " + text::decimal(part.part) + " of " +
         text::decimal(part.parts) +
         " of a model split into several files; only models stored as one file can be installed";
}

std::optional<SplitPart> split_part_in(const GgufContents& contents) {
  const auto count = split_number(contents, kSplitKeys[1]);
  if (!count || *count < 2) return std::nullopt;
  std::uint32_t number = 0;
  // A missing part number counts as 0, the first part, while one that is present but unreadable as
  // 16 bits gives no part at all.
  if (contents.values.contains(kSplitKeys[0])) {
    const auto given = split_number(contents, kSplitKeys[0]);
    if (!given) return std::nullopt;
    number = *given;
  }
  // The stored number counts from 0 and the answer from 1: 0 of 3 becomes part 1 of 3, and an
  // outsized 7 of 3 is held to part 3. Adding in 32 bits keeps 65535 + 1 from wrapping.
  return SplitPart{std::min<std::uint32_t>(number + 1, *count), *count};
}

std::optional<Error> split_part_refused(std::string_view name, const GgufContents* contents) {
  auto part = split_part_named(name);
  // The name decides first; the contents catch a part that was renamed.
  if (!part && contents) part = split_part_in(*contents);
  if (part) return Error::rejection(split_part_refusal(name, *part));
  return std::nullopt;
}

Result<void> refuse_split_part(int descriptor, std::string_view name) {
  const Result<GgufContents> contents = read_gguf(descriptor, kSplitKeys);
  // When the GGUF read fails, the name alone decides. Success therefore means only that no part
  // was recognised, not that the file is valid GGUF.
  if (auto refused = split_part_refused(name, contents ? &contents.value() : nullptr)) {
    return *refused;
  }
  return {};
}

}  // namespace karvelo::models
