// Decoding bytes to UTF-8 text by the Encoding Standard's decoders; see charset_decode.h.
#include "net/encodings/charset_decode.h"

#include "json/utf8.h"
#include "net/encodings/byte_queue.h"
#include "net/encodings/cjk_decoders.h"
#include "net/encodings/single_byte.h"

namespace karvelo::net {
namespace {

// The standard's shared UTF-16 decoder: a lone surrogate becomes U+FFFD, and so does an odd
// byte at the end (once, with a lead surrogate just before it).
void decode_utf16(std::string& out, std::string_view bytes, bool big_endian) {
  const auto unit_at = [&](std::size_t i) -> char16_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first);
  };
  out.reserve(out.size() + bytes.size() * 3 / 2);
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = unit_at(i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      json::append_utf8(out, unit);
    } else if (unit <= 0xDBFF && i + 3 < bytes.size() && unit_at(i + 2) >= 0xDC00 &&
               unit_at(i + 2) <= 0xDFFF) {
      json::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00));
      i += 2;
    } else if (unit <= 0xDBFF && i + 3 == bytes.size()) {
      break;  // a lead surrogate that the odd byte at the end cannot complete: one error
    } else {
      append_replacement(out);  // a lone surrogate; the next unit is read on its own
    }
  }
  if (i < bytes.size()) append_replacement(out);
}

}  // namespace

std::string decode_without_bom(std::string_view bytes, Encoding encoding) {
  std::string out;
  switch (encoding) {
    case Encoding::kUtf8:
      return json::find_utf8_fault(bytes) ? json::repair_utf8(bytes) : std::string(bytes);
    case Encoding::kUtf16Be:
    case Encoding::kUtf16Le:
      decode_utf16(out, bytes, encoding == Encoding::kUtf16Be);
      return out;
    case Encoding::kReplacement:
      if (!bytes.empty()) append_replacement(out);
      return out;
    case Encoding::kXUserDefined:
      out.reserve(bytes.size() * 3);
      for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        json::append_utf8(out, byte < 0x80 ? byte : 0xF780 + byte - 0x80);
      }
      return out;
    case Encoding::kGbk:  // the standard decodes GBK with the gb18030 decoder
    case Encoding::kGb18030:
      decode_gb18030(out, bytes);
      return out;
    case Encoding::kBig5:
      decode_big5(out, bytes);
      return out;
    case Encoding::kEucJp:
      decode_euc_jp(out, bytes);
      return out;
    case Encoding::kIso2022Jp:
      decode_iso_2022_jp(out, bytes);
      return out;
    case Encoding::kShiftJis:
      decode_shift_jis(out, bytes);
      return out;
    case Encoding::kEucKr:
      decode_euc_kr(out, bytes);
      return out;
    default:
      decode_single_byte(out, bytes, encoding);
      return out;
  }
}

std::string decode_text(std::string_view bytes, Encoding encoding) {
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return decode_without_bom(bytes.substr(3), Encoding::kUtf8);
  if (bytes.starts_with("\xFF\xFE")) return decode_without_bom(bytes.substr(2), Encoding::kUtf16Le);
  if (bytes.starts_with("\xFE\xFF")) return decode_without_bom(bytes.substr(2), Encoding::kUtf16Be);
  return decode_without_bom(bytes, encoding);
}

}  // namespace karvelo::net
