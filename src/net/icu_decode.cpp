#include "net/icu_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace karvelo::net {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Writes U+FFFD for each malformed or unmapped sequence, the standard's replacement. With a
// non-null context (gb18030 and GBK), a lone byte 0x80 is U+20AC, as the standard decodes it
// and older ICU data does not.
void write_replacement(const void* context, UConverterToUnicodeArgs* args, const char* code_units,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  const bool euro = context != nullptr && length == 1 && code_units[0] == '\x80';
  const UChar replacement[] = {static_cast<UChar>(euro ? 0x20AC : 0xFFFD)};
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, replacement, 1, 0, error);
}

ConverterPtr open_converter(const char* name, bool euro_at_0x80) {
  UErrorCode error = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &error));
  if (U_FAILURE(error)) return nullptr;
  static const int kEuroContext = 0;
  ucnv_setToUCallBack(converter.get(), write_replacement, euro_at_0x80 ? &kEuroContext : nullptr,
                      nullptr, nullptr, &error);
  if (U_FAILURE(error)) return nullptr;
  return converter;
}

// The name under which ICU opens the encoding's converter; nothing for other encodings.
const char* icu_converter_name(Encoding encoding) {
  switch (encoding) {
    case Encoding::kGbk:
    case Encoding::kGb18030:
      return "gb18030";  // the standard decodes GBK with the gb18030 decoder
    case Encoding::kBig5:
      return "big5";
    case Encoding::kEucJp:
      return "euc-jp";
    case Encoding::kIso2022Jp:
      return "iso-2022-jp";
    case Encoding::kShiftJis:
      return "shift_jis";
    case Encoding::kEucKr:
      return "euc-kr";
    default:
      return nullptr;
  }
}

}  // namespace

void decode_with_icu(std::string& out, std::string_view bytes, Encoding encoding) {
  const bool gb18030 = encoding == Encoding::kGbk || encoding == Encoding::kGb18030;
  ConverterPtr source = open_converter(icu_converter_name(encoding), gb18030);
  if (!source) {
    // ICU without the converter's data: nothing can be read, as with the replacement encoding.
    if (!bytes.empty()) out += "\xEF\xBF\xBD";
    return;
  }
  // To UTF-16 a block at a time, then to UTF-8: faster than ICU's converter pair.
  std::vector<UChar> units(64 * 1024);
  out.reserve(out.size() + bytes.size() * 3 / 2);
  const char* input = bytes.data();
  const char* const input_end = bytes.data() + bytes.size();
  while (true) {
    UChar* target = units.data();
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUnicode(source.get(), &target, units.data() + units.size(), &input, input_end,
                   nullptr, /*flush=*/true, &error);
    const auto length = static_cast<int32_t>(target - units.data());
    // Every unit is well-formed UTF-16 (the converter writes U+FFFD for what it can't read
    // and never splits a pair across blocks), and no unit takes more than 3 bytes of UTF-8.
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length) * 3);
    int32_t written = 0;
    UErrorCode utf8_error = U_ZERO_ERROR;
    u_strToUTF8(out.data() + at, length * 3, &written, units.data(), length, &utf8_error);
    out.resize(at + static_cast<std::size_t>(U_SUCCESS(utf8_error) ? written : 0));
    if (error != U_BUFFER_OVERFLOW_ERROR) break;
  }
}

}  // namespace karvelo::net
