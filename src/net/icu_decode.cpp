#include "net/icu_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>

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
  ConverterPtr utf8 = open_converter("UTF-8", false);
  if (!source || !utf8) {
    // ICU without the converter's data: nothing can be read, as with the replacement encoding.
    if (!bytes.empty()) out += "\xEF\xBF\xBD";
    return;
  }
  const char* input = bytes.data();
  const char* const input_end = bytes.data() + bytes.size();
  UChar pivot[4096];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  const std::size_t start = out.size();
  // Two-byte characters become three bytes of UTF-8; a little more saves most regrowth.
  out.resize(start + bytes.size() * 3 / 2 + 16);
  std::size_t written = start;
  bool reset = true;
  while (true) {
    char* target = out.data() + written;
    char* const target_end = out.data() + out.size();
    UErrorCode error = U_ZERO_ERROR;
    ucnv_convertEx(utf8.get(), source.get(), &target, target_end, &input, input_end, pivot,
                   &pivot_source, &pivot_target, pivot + std::size(pivot), reset,
                   /*flush=*/true, &error);
    reset = false;
    written = static_cast<std::size_t>(target - out.data());
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() + (input_end - input) * 3 + 64);
      continue;
    }
    break;
  }
  out.resize(written);
}

}  // namespace karvelo::net
