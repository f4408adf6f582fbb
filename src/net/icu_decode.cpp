#include "net/icu_decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>
#include <optional>
#include <vector>

namespace karvelo::net {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// How ICU reads each encoding: the converter's name, and what a lone byte 0x80 (which ICU
// refuses) stands for in the standard, else 0 for U+FFFD.
struct IcuConverter {
  const char* name;
  char16_t lone_0x80;
};

// The standard's Big5 is Big5-HKSCS and its EUC-KR is Windows' code page 949 (unified
// Hangul), so ICU's converters of those are used, not its plain "big5" and "euc-kr".
std::optional<IcuConverter> icu_converter(Encoding encoding) {
  switch (encoding) {
    case Encoding::kGbk:  // the standard decodes GBK with the gb18030 decoder
    case Encoding::kGb18030:
      return IcuConverter{"gb18030", 0x20AC};
    case Encoding::kBig5:
      return IcuConverter{"big5-hkscs", 0};
    case Encoding::kEucJp:
      return IcuConverter{"euc-jp", 0};
    case Encoding::kIso2022Jp:
      return IcuConverter{"iso-2022-jp", 0};
    case Encoding::kShiftJis:
      return IcuConverter{"shift_jis", 0x0080};
    case Encoding::kEucKr:
      return IcuConverter{"windows-949", 0};
    default:
      return std::nullopt;
  }
}

// Writes U+FFFD for each malformed or unmapped sequence, the standard's replacement, or the
// converter's code point for a lone byte 0x80 (context points to the IcuConverter).
void write_replacement(const void* context, UConverterToUnicodeArgs* args, const char* code_units,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  const char16_t lone_0x80 = static_cast<const IcuConverter*>(context)->lone_0x80;
  const bool is_lone_0x80 = lone_0x80 != 0 && length == 1 && code_units[0] == '\x80';
  const UChar replacement[] = {static_cast<UChar>(is_lone_0x80 ? lone_0x80 : 0xFFFD)};
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, replacement, 1, 0, error);
}

// Precondition: converter outlives the answer.
ConverterPtr open_converter(const IcuConverter& converter) {
  UErrorCode error = U_ZERO_ERROR;
  ConverterPtr opened(ucnv_open(converter.name, &error));
  if (U_FAILURE(error)) return nullptr;
  ucnv_setToUCallBack(opened.get(), write_replacement, &converter, nullptr, nullptr, &error);
  if (U_FAILURE(error)) return nullptr;
  return opened;
}

// Where ICU's tables differ from the standard's, as a rewrite of ICU's UTF-16 output. Each
// rewritten code point comes from one byte sequence only, so the rewrite is exact:
// - Shift_JIS: IBM's table moves the controls 0x1A, 0x1C and 0x7F around; the standard
//   keeps every ASCII byte as it is.
// - Big5: four HKSCS characters that ICU maps into the private use area are, in the
//   standard, a letter followed by a combining mark.
// - EUC-KR: Windows' single byte 0x80 and its user-defined area have no characters in the
//   standard.
void correct_units(Encoding encoding, std::vector<UChar>& units, int32_t& length) {
  if (encoding != Encoding::kShiftJis && encoding != Encoding::kBig5 &&
      encoding != Encoding::kEucKr) {
    return;
  }
  std::vector<UChar> corrected;
  corrected.reserve(static_cast<std::size_t>(length) + 16);
  for (int32_t i = 0; i < length; ++i) {
    const UChar unit = units[static_cast<std::size_t>(i)];
    if (encoding == Encoding::kShiftJis && (unit == 0x1A || unit == 0x1C || unit == 0x7F)) {
      corrected.push_back(unit == 0x1A ? 0x7F : unit == 0x1C ? 0x1A : 0x1C);
    } else if (encoding == Encoding::kBig5 &&
               (unit == 0xF325 || unit == 0xF327 || unit == 0xF344 || unit == 0xF346)) {
      corrected.push_back(unit < 0xF344 ? 0x00CA : 0x00EA);
      corrected.push_back(unit == 0xF325 || unit == 0xF344 ? 0x0304 : 0x030C);
    } else if (encoding == Encoding::kEucKr &&
               (unit == 0x80 || (unit >= 0xE000 && unit <= 0xF8FF))) {
      corrected.push_back(0xFFFD);
    } else {
      corrected.push_back(unit);
    }
  }
  length = static_cast<int32_t>(corrected.size());
  units.swap(corrected);
}

}  // namespace

void decode_with_icu(std::string& out, std::string_view bytes, Encoding encoding) {
  const std::optional<IcuConverter> converter = icu_converter(encoding);
  ConverterPtr source = converter ? open_converter(*converter) : nullptr;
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
    ucnv_toUnicode(source.get(), &target, units.data() + units.size(), &input, input_end, nullptr,
                   /*flush=*/true, &error);
    auto length = static_cast<int32_t>(target - units.data());
    correct_units(encoding, units, length);
    // Every unit is well-formed UTF-16 (the converter writes U+FFFD for what it can't read
    // and never splits a pair across blocks), and no unit takes more than 3 bytes of UTF-8.
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length) * 3);
    int32_t written = 0;
    UErrorCode utf8_error = U_ZERO_ERROR;
    u_strToUTF8(out.data() + at, length * 3, &written, units.data(), length, &utf8_error);
    out.resize(at + static_cast<std::size_t>(U_SUCCESS(utf8_error) ? written : 0));
    if (error != U_BUFFER_OVERFLOW_ERROR) break;
    units.resize(64 * 1024);
  }
}

}  // namespace karvelo::net
