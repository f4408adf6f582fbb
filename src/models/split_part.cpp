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
constexpr std::size_t kSuffixLength = 1 + kDigits + 4 + kDigits + 5;

std::optional<std::uint32_t> five_digits(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.size() != kDigits) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint64_t> unsigned_value(const GgufContents& contents, std::string_view key) {
  const auto found = contents.values.find(key);
  if (found == contents.values.end()) return std::nullopt;
  if (const auto* value = std::get_if<std::uint64_t>(&found->second.value)) return *value;
  if (const auto* value = std::get_if<std::int64_t>(&found->second.value); value && *value >= 0) {
    return static_cast<std::uint64_t>(*value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<SplitPart> split_part_named(std::string_view name) {
  if (name.size() <= kSuffixLength) return std::nullopt;
  const std::string_view suffix = name.substr(name.size() - kSuffixLength);
  if (suffix[0] != '-' || suffix.substr(1 + kDigits, 4) != "-of-") return std::nullopt;
  const std::string_view extension = suffix.substr(kSuffixLength - 5);
  if (extension != ".gguf" && extension != ".GGUF") return std::nullopt;
  const auto part = five_digits(suffix.substr(1, kDigits));
  const auto parts = five_digits(suffix.substr(1 + kDigits + 4, kDigits));
  if (!part || !parts || *parts < 2 || *part < 1 || *part > *parts) return std::nullopt;
  return SplitPart{*part, *parts};
}

std::string_view split_model_prefix(std::string_view name) {
  return name.substr(0, name.size() - kSuffixLength);
}

std::string split_part_refusal(std::string_view name, SplitPart part) {
  return std::string(name) + " is part " + text::decimal(part.part) + " of " +
         text::decimal(part.parts) +
         " of a model split into several files; only models stored as one file can be installed";
}

std::optional<SplitPart> split_part_in(const GgufContents& contents) {
  const auto count = unsigned_value(contents, kSplitKeys[1]);
  if (!count || *count < 2) return std::nullopt;
  const std::uint64_t number = unsigned_value(contents, kSplitKeys[0]).value_or(0);
  return SplitPart{static_cast<std::uint32_t>(std::min(number + 1, *count)),
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, UINT32_MAX))};
}

Result<void> refuse_split_part(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  auto part = split_part_named(name);
  if (!part) {
    const Result<GgufContents> contents = read_gguf(path, kSplitKeys);
    if (contents) part = split_part_in(contents.value());
  }
  if (part) return Error::rejection(split_part_refusal(name, *part));
  return {};
}

}  // namespace karvelo::models
