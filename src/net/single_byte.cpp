#include "net/single_byte.h"

#include <iconv.h>
#include <unicode/ucnv.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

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

// ICU's tables differ from the standard's in these places.
struct Correction {
  Encoding encoding;
  unsigned char byte;
  char32_t code_point;
};
constexpr Correction kCorrections[] = {
    {Encoding::kKoi8U, 0xAE, 0x045E},  // the standard's KOI8-U holds the Belarusian letters
    {Encoding::kKoi8U, 0xBE, 0x040E},
};

// The code point of a byte from 0x80 up through ICU's converter, or nothing when ICU has no
// such converter; U+FFFD for a byte the converter does not map.
std::optional<char32_t> icu_code_point(UConverter* converter, unsigned char byte) {
  if (converter == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const char input = static_cast<char>(byte);
  UChar unit[2] = {};
  ucnv_resetToUnicode(converter);
  const int32_t length = ucnv_toUChars(converter, unit, 2, &input, 1, &status);
  return U_SUCCESS(status) && length == 1 ? unit[0] : char32_t{0xFFFD};
}

// The same through the C library's iconv, for tables that this ICU's data leaves out
// (ISO-8859-16 in Debian's).
char32_t iconv_code_point(iconv_t converter, unsigned char byte) {
  if (converter == reinterpret_cast<iconv_t>(-1)) return 0xFFFD;
  char input = static_cast<char>(byte);
  char32_t output = 0;
  char* in = &input;
  char* out = reinterpret_cast<char*>(&output);
  std::size_t in_left = 1;
  std::size_t out_left = sizeof output;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
      out_left != 0 || output == 0) {
    return 0xFFFD;
  }
  return output;
}

HighHalf build_table(Encoding encoding) {
  // ISO-8859-8-I has the bytes of ISO-8859-8; the suffix only tells the text's direction.
  const std::string name(
      encoding_name(encoding == Encoding::kIso8859_8I ? Encoding::kIso8859_8 : encoding));
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name.c_str(), &error));
  if (U_FAILURE(error)) converter.reset();
  iconv_t fallback = reinterpret_cast<iconv_t>(-1);
  if (!converter) fallback = iconv_open("UTF-32LE", name.c_str());

  HighHalf table{};
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char32_t code_point =
        icu_code_point(converter.get(), static_cast<unsigned char>(byte))
            .value_or(iconv_code_point(fallback, static_cast<unsigned char>(byte)));
    for (const Correction& correction : kCorrections) {
      if (correction.encoding == encoding && correction.byte == byte) {
        code_point = correction.code_point;
      }
    }
    std::string utf8;
    json::append_utf8(utf8, code_point);
    table.length[byte - 0x80] = static_cast<std::uint8_t>(utf8.size());
    std::memcpy(table.bytes[byte - 0x80].data(), utf8.data(), utf8.size());
  }
  if (fallback != reinterpret_cast<iconv_t>(-1)) iconv_close(fallback);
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
