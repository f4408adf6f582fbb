// The encodings of the WHATWG Encoding Standard and its table of labels, as our own data:
// ICU's and iconv's own label lookups map labels such as "latin1" and "us-ascii" to other
// encodings than the standard does. Pure functions over constant tables, safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace karvelo::net {

enum class Encoding {
  kUtf8,
  kIbm866,
  kIso8859_2,
  kIso8859_3,
  kIso8859_4,
  kIso8859_5,
  kIso8859_6,
  kIso8859_7,
  kIso8859_8,
  kIso8859_8I,
  kIso8859_10,
  kIso8859_13,
  kIso8859_14,
  kIso8859_15,
  kIso8859_16,
  kKoi8R,
  kKoi8U,
  kMacintosh,
  kWindows874,
  kWindows1250,
  kWindows1251,
  kWindows1252,
  kWindows1253,
  kWindows1254,
  kWindows1255,
  kWindows1256,
  kWindows1257,
  kWindows1258,
  kXMacCyrillic,
  kGbk,
  kGb18030,
  kBig5,
  kEucJp,
  kIso2022Jp,
  kShiftJis,
  kEucKr,
  kReplacement,
  kUtf16Be,
  kUtf16Le,
  kXUserDefined,
};

// The encoding a label names, as the standard gets an encoding: ASCII white space at either
// end is ignored and ASCII letters match in any case ("  Latin1 " is windows-1252). Nothing
// for a label the standard does not list.
std::optional<Encoding> encoding_for_label(std::string_view label);

// The standard's name of the encoding ("UTF-8", "windows-1252", "Shift_JIS").
std::string_view encoding_name(Encoding encoding);

// Every label of the standard with its encoding, in the standard's order.
struct EncodingLabel {
  std::string_view label;
  Encoding encoding;
};
std::span<const EncodingLabel> encoding_labels();

}  // namespace karvelo::net
