#include "net/single_byte.h"

#include <unicode/ucnv.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "json/utf8.h"

namespace karvelo::net {
namespace {

constexpr Encoding kFirst = Encoding::kIbm866;
constexpr Encoding kLast = Encoding::kXMacCyrillic;
constexpr std::size_t kCount =
    static_cast<std::size_t>(kLast) - static_cast<std::size_t>(kFirst) + 1;

// The UTF-8 form of each byte from 0x80 up: its length (1 to 3) and bytes.
struct HighHalf {
  std::array<std::uint8_t, 128> length;
  std::array<std::array<char, 3>, 128> bytes;
};

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// ICU names the encodings as the standard does, except where its aliases differ.
const char* table_source_name(Encoding encoding) {
  switch (encoding) {
    case Encoding::kIso8859_8I:
      return "iso-8859-8";  // the same bytes; "-I" only tells the text's direction
    default:
      return nullptr;
  }
}

HighHalf build_table(Encoding encoding) {
  HighHalf table{};
  const std::string_view name = encoding_name(encoding);
  const char* icu_name = table_source_name(encoding);
  const std::string fallback_name(name);
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(
      ucnv_open(icu_name != nullptr ? icu_name : fallback_name.c_str(), &error));
  if (U_SUCCESS(error)) {
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &error);
  }
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char32_t code_point = 0xFFFD;
    if (U_SUCCESS(error)) {
      UErrorCode status = U_ZERO_ERROR;
      const char input = static_cast<char>(byte);
      UChar unit[2] = {};
      ucnv_resetToUnicode(converter.get());
      const int32_t length = ucnv_toUChars(converter.get(), unit, 2, &input, 1, &status);
      if (U_SUCCESS(status) && length == 1) code_point = unit[0];
    }
    std::string utf8;
    json::append_utf8(utf8, code_point);
    table.length[byte - 0x80] = static_cast<std::uint8_t>(utf8.size());
    std::memcpy(table.bytes[byte - 0x80].data(), utf8.data(), utf8.size());
  }
  return table;
}

const HighHalf& table_for(Encoding encoding) {
  static std::array<std::once_flag, kCount> once;
  static std::array<HighHalf, kCount> tables;
  const std::size_t index = static_cast<std::size_t>(encoding) - static_cast<std::size_t>(kFirst);
  std::call_once(once[index], [&] { tables[index] = build_table(encoding); });
  return tables[index];
}

}  // namespace

bool is_single_byte(Encoding encoding) { return encoding >= kFirst && encoding <= kLast; }

void decode_single_byte(std::string& out, std::string_view bytes, Encoding encoding) {
  const HighHalf& table = table_for(encoding);
  const std::size_t start = out.size();
  out.resize(start + bytes.size() * 3);
  char* target = out.data() + start;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      *target++ = c;
      continue;
    }
    const std::array<char, 3>& utf8 = table.bytes[byte - 0x80];
    // Three bytes are always copied; the length says how many of them count.
    std::memcpy(target, utf8.data(), 3);
    target += table.length[byte - 0x80];
  }
  out.resize(static_cast<std::size_t>(target - out.data()));
}

}  // namespace karvelo::net
