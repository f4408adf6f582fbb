// GGUF details from the reader's contents; see gguf_details.h.
#include "models/gguf_details.h"

#include <array>
#include <cmath>
#include <variant>

#include "json/utf8.h"
#include "models/gguf_loader_limits.h"
#include "models/gguf_reader.h"
#include "text/decimal.h"

namespace karvelo::models {
namespace {

// Turns a GGUF file's metadata into the texts shown for a model. read_gguf_file_details reads two
// keys, settles the quantization, checks the loader limits and only then fills the record.
// Quantization comes first because it alone can reject the command, so a bad file type is reported
// as such even when the limits would fail too.
constexpr std::string_view kArchitectureKey = "general.architecture";
constexpr std::string_view kFileTypeKey = "general.file_type";
constexpr std::string_view kUnknown = "unknown";

// The index is the file type number, so the order must stay and new names can only go at the end.
constexpr std::array<std::string_view, 19> kQuantizationNames = {
    "F32",    "F16",    "Q4_0",   "Q4_1",   "Q4_1_SOME_F16", "Q4_2",   "Q4_3",
    "Q8_0",   "Q5_0",   "Q5_1",   "Q2_K",   "Q3_K_S",        "Q3_K_M", "Q3_K_L",
    "Q4_K_S", "Q4_K_M", "Q5_K_S", "Q5_K_M", "Q6_K",
};

// `value` rounded to the nearest whole number, an exact half to the even one, whatever the
// floating-point rounding mode.
std::uint64_t round_half_even(double value) {
  const double whole = std::floor(value);
  const double fraction = value - whole;
  auto rounded = static_cast<std::uint64_t>(whole);
  // 2.5 stays 2 because 2 is even, while 3.5 becomes 4.
  if (fraction > 0.5 || (fraction == 0.5 && rounded % 2 == 1)) ++rounded;
  return rounded;
}

std::string family_of(const GgufContents& contents) {
  const auto found = contents.values.find(kArchitectureKey);
  if (found == contents.values.end()) return std::string(kUnknown);
  const auto* text = std::get_if<std::string>(&found->second.value);
  if (text == nullptr || json::find_utf8_fault(*text)) return std::string(kUnknown);
  return *text;
}

Result<std::string> quantization_of(const GgufContents& contents) {
  const auto found = contents.values.find(kFileTypeKey);
  if (found == contents.values.end()) return std::string(kUnknown);
  const auto& value = found->second.value;
  // An integer may sit in either 64-bit alternative, so both are tried. A negative number or a
  // value of another type falls through to the rejection, whereas a missing key only gives
  // "unknown".
  if (const auto* unsigned_value = std::get_if<std::uint64_t>(&value)) {
    return std::string(quantization_name(*unsigned_value));
  }
  if (const auto* signed_value = std::get_if<std::int64_t>(&value);
      signed_value && *signed_value >= 0) {
    return std::string(quantization_name(static_cast<std::uint64_t>(*signed_value)));
  }
  return Error::rejection(std::string(kInvalidFileType));
}

}  // namespace

std::string format_parameter_size(std::uint64_t count) {
  struct Scale {
    std::uint64_t above;
    double divisor;
    const char* suffix;
  };
  // Largest scale first, as the first match wins. The comparison is strict, so 1,000,000 is not
  // yet "M" and gives "1000K", while 1,500,000 is 1.5 million and rounds to "2M".
  static constexpr Scale kScales[] = {
      {1'000'000'000, 1e9, "B"},
      {1'000'000, 1e6, "M"},
      {1'000, 1e3, "K"},
  };
  if (count == 0) return std::string(kUnknown);
  for (const Scale& scale : kScales) {
    if (count > scale.above) {
      return text::decimal(round_half_even(static_cast<double>(count) / scale.divisor)) +
             scale.suffix;
    }
  }
  return text::decimal(count);
}

std::string_view quantization_name(std::uint64_t file_type) {
  return file_type < kQuantizationNames.size() ? kQuantizationNames[file_type] : kUnknown;
}

Result<GgufDetails> read_gguf_file_details(const std::filesystem::path& path) {
  static constexpr std::string_view kKeys[] = {kArchitectureKey, kFileTypeKey};
  Result<GgufContents> contents = read_gguf(path, kKeys);
  // The reader's own message is replaced here, so this is an ordinary failure whatever went wrong.
  if (!contents) return Error(std::string(kGgufFileNotFound));
  Result<std::string> quantization = quantization_of(contents.value());
  // Passed on unchanged to keep its rejection kind.
  if (!quantization) return quantization.error();
  // A file that would end the process as it loads is one the reader refuses.
  if (!check_loader_limits(path)) return Error(std::string(kGgufFileNotFound));
  GgufDetails details;
  details.size = contents->file_size;
  details.family = family_of(contents.value());
  details.parameter_size = format_parameter_size(contents->parameter_count);
  details.quantization_level = std::move(quantization).value();
  return details;
}

}  // namespace karvelo::models
