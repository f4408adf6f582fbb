// The label table of the Encoding Standard, grouped by encoding as the standard lists it.
#include "net/encodings/charset.h"

#include <array>

#include "text/ascii_case.h"

namespace karvelo::net {
namespace {

using enum Encoding;

// Maps charset labels to encodings, and encodings to their names, from two constant tables. A
// label is trimmed of ASCII white space and compared with the label rows from the top, and the
// first match gives the encoding; the enumerator's value then serves directly as the index into
// the name table. The name table therefore has to follow the order of the enum, while each label
// row carries its own encoding and does not depend on that order. Nothing is built at run time and
// no state changes between calls.
constexpr std::string_view kNames[] = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
    "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
    "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",
    "EUC-KR",       "replacement",  "UTF-16BE",     "UTF-16LE",       "x-user-defined",
};
// The enumerators have no explicit values, so they count up from 0 and kXUserDefined, the last, is
// 39; the table must then hold 40 names. This stops the build when a name is added or dropped
// alone, or an enumerator is inserted before the last. It cannot see two names in swapped places,
// and an enumerator appended after kXUserDefined needs this line changed as well as a new name.
static_assert(std::size(kNames) == static_cast<std::size_t>(kXUserDefined) + 1);

// Labels are matched whole, so each accepted spelling needs its own row: "utf8" and "utf-8" are
// both listed, while "utf_8" is not and finds nothing. Several labels lead to an encoding of
// another name: "ascii" and "iso-8859-1" give windows-1252, "iso-8859-9" gives windows-1254,
// "gb2312" gives GBK, and plain "utf-16" gives the little-endian form. Each name in kNames also
// appears here in lower case, so looking up an encoding's name leads back to that encoding; keep
// this true when adding one.
constexpr EncodingLabel kLabels[] = {
    {"unicode-1-1-utf-8", kUtf8},
    {"unicode11utf8", kUtf8},
    {"unicode20utf8", kUtf8},
    {"utf-8", kUtf8},
    {"utf8", kUtf8},
    {"x-unicode20utf8", kUtf8},

    {"866", kIbm866},
    {"cp866", kIbm866},
    {"csibm866", kIbm866},
    {"ibm866", kIbm866},

    {"csisolatin2", kIso8859_2},
    {"iso-8859-2", kIso8859_2},
    {"iso-ir-101", kIso8859_2},
    {"iso8859-2", kIso8859_2},
    {"iso88592", kIso8859_2},
    {"iso_8859-2", kIso8859_2},
    {"iso_8859-2:1987", kIso8859_2},
    {"l2", kIso8859_2},
    {"latin2", kIso8859_2},

    {"csisolatin3", kIso8859_3},
    {"iso-8859-3", kIso8859_3},
    {"iso-ir-109", kIso8859_3},
    {"iso8859-3", kIso8859_3},
    {"iso88593", kIso8859_3},
    {"iso_8859-3", kIso8859_3},
    {"iso_8859-3:1988", kIso8859_3},
    {"l3", kIso8859_3},
    {"latin3", kIso8859_3},

    {"csisolatin4", kIso8859_4},
    {"iso-8859-4", kIso8859_4},
    {"iso-ir-110", kIso8859_4},
    {"iso8859-4", kIso8859_4},
    {"iso88594", kIso8859_4},
    {"iso_8859-4", kIso8859_4},
    {"iso_8859-4:1988", kIso8859_4},
    {"l4", kIso8859_4},
    {"latin4", kIso8859_4},

    {"csisolatincyrillic", kIso8859_5},
    {"cyrillic", kIso8859_5},
    {"iso-8859-5", kIso8859_5},
    {"iso-ir-144", kIso8859_5},
    {"iso8859-5", kIso8859_5},
    {"iso88595", kIso8859_5},
    {"iso_8859-5", kIso8859_5},
    {"iso_8859-5:1988", kIso8859_5},

    {"arabic", kIso8859_6},
    {"asmo-708", kIso8859_6},
    {"csiso88596e", kIso8859_6},
    {"csiso88596i", kIso8859_6},
    {"csisolatinarabic", kIso8859_6},
    {"ecma-114", kIso8859_6},
    {"iso-8859-6", kIso8859_6},
    {"iso-8859-6-e", kIso8859_6},
    {"iso-8859-6-i", kIso8859_6},
    {"iso-ir-127", kIso8859_6},
    {"iso8859-6", kIso8859_6},
    {"iso88596", kIso8859_6},
    {"iso_8859-6", kIso8859_6},
    {"iso_8859-6:1987", kIso8859_6},

    {"csisolatingreek", kIso8859_7},
    {"ecma-118", kIso8859_7},
    {"elot_928", kIso8859_7},
    {"greek", kIso8859_7},
    {"greek8", kIso8859_7},
    {"iso-8859-7", kIso8859_7},
    {"iso-ir-126", kIso8859_7},
    {"iso8859-7", kIso8859_7},
    {"iso88597", kIso8859_7},
    {"iso_8859-7", kIso8859_7},
    {"iso_8859-7:1987", kIso8859_7},
    {"sun_eu_greek", kIso8859_7},

    {"csiso88598e", kIso8859_8},
    {"csisolatinhebrew", kIso8859_8},
    {"hebrew", kIso8859_8},
    {"iso-8859-8", kIso8859_8},
    {"iso-8859-8-e", kIso8859_8},
    {"iso-ir-138", kIso8859_8},
    {"iso8859-8", kIso8859_8},
    {"iso88598", kIso8859_8},
    {"iso_8859-8", kIso8859_8},
    {"iso_8859-8:1988", kIso8859_8},
    {"visual", kIso8859_8},

    {"csiso88598i", kIso8859_8I},
    {"iso-8859-8-i", kIso8859_8I},
    {"logical", kIso8859_8I},

    {"csisolatin6", kIso8859_10},
    {"iso-8859-10", kIso8859_10},
    {"iso-ir-157", kIso8859_10},
    {"iso8859-10", kIso8859_10},
    {"iso885910", kIso8859_10},
    {"l6", kIso8859_10},
    {"latin6", kIso8859_10},

    {"iso-8859-13", kIso8859_13},
    {"iso8859-13", kIso8859_13},
    {"iso885913", kIso8859_13},

    {"iso-8859-14", kIso8859_14},
    {"iso8859-14", kIso8859_14},
    {"iso885914", kIso8859_14},

    {"csisolatin9", kIso8859_15},
    {"iso-8859-15", kIso8859_15},
    {"iso8859-15", kIso8859_15},
    {"iso885915", kIso8859_15},
    {"iso_8859-15", kIso8859_15},
    {"l9", kIso8859_15},

    {"iso-8859-16", kIso8859_16},

    {"cskoi8r", kKoi8R},
    {"koi", kKoi8R},
    {"koi8", kKoi8R},
    {"koi8-r", kKoi8R},
    {"koi8_r", kKoi8R},

    {"koi8-ru", kKoi8U},
    {"koi8-u", kKoi8U},

    {"csmacintosh", kMacintosh},
    {"mac", kMacintosh},
    {"macintosh", kMacintosh},
    {"x-mac-roman", kMacintosh},

    {"dos-874", kWindows874},
    {"iso-8859-11", kWindows874},
    {"iso8859-11", kWindows874},
    {"iso885911", kWindows874},
    {"tis-620", kWindows874},
    {"windows-874", kWindows874},

    {"cp1250", kWindows1250},
    {"windows-1250", kWindows1250},
    {"x-cp1250", kWindows1250},

    {"cp1251", kWindows1251},
    {"windows-1251", kWindows1251},
    {"x-cp1251", kWindows1251},

    {"ansi_x3.4-1968", kWindows1252},
    {"ascii", kWindows1252},
    {"cp1252", kWindows1252},
    {"cp819", kWindows1252},
    {"csisolatin1", kWindows1252},
    {"ibm819", kWindows1252},
    {"iso-8859-1", kWindows1252},
    {"iso-ir-100", kWindows1252},
    {"iso8859-1", kWindows1252},
    {"iso88591", kWindows1252},
    {"iso_8859-1", kWindows1252},
    {"iso_8859-1:1987", kWindows1252},
    {"l1", kWindows1252},
    {"latin1", kWindows1252},
    {"us-ascii", kWindows1252},
    {"windows-1252", kWindows1252},
    {"x-cp1252", kWindows1252},

    {"cp1253", kWindows1253},
    {"windows-1253", kWindows1253},
    {"x-cp1253", kWindows1253},

    {"cp1254", kWindows1254},
    {"csisolatin5", kWindows1254},
    {"iso-8859-9", kWindows1254},
    {"iso-ir-148", kWindows1254},
    {"iso8859-9", kWindows1254},
    {"iso88599", kWindows1254},
    {"iso_8859-9", kWindows1254},
    {"iso_8859-9:1989", kWindows1254},
    {"l5", kWindows1254},
    {"latin5", kWindows1254},
    {"windows-1254", kWindows1254},
    {"x-cp1254", kWindows1254},

    {"cp1255", kWindows1255},
    {"windows-1255", kWindows1255},
    {"x-cp1255", kWindows1255},

    {"cp1256", kWindows1256},
    {"windows-1256", kWindows1256},
    {"x-cp1256", kWindows1256},

    {"cp1257", kWindows1257},
    {"windows-1257", kWindows1257},
    {"x-cp1257", kWindows1257},

    {"cp1258", kWindows1258},
    {"windows-1258", kWindows1258},
    {"x-cp1258", kWindows1258},

    {"x-mac-cyrillic", kXMacCyrillic},
    {"x-mac-ukrainian", kXMacCyrillic},

    {"chinese", kGbk},
    {"csgb2312", kGbk},
    {"csiso58gb231280", kGbk},
    {"gb2312", kGbk},
    {"gb_2312", kGbk},
    {"gb_2312-80", kGbk},
    {"gbk", kGbk},
    {"iso-ir-58", kGbk},
    {"x-gbk", kGbk},

    {"gb18030", kGb18030},

    {"big5", kBig5},
    {"big5-hkscs", kBig5},
    {"cn-big5", kBig5},
    {"csbig5", kBig5},
    {"x-x-big5", kBig5},

    {"cseucpkdfmtjapanese", kEucJp},
    {"euc-jp", kEucJp},
    {"x-euc-jp", kEucJp},

    {"csiso2022jp", kIso2022Jp},
    {"iso-2022-jp", kIso2022Jp},

    {"csshiftjis", kShiftJis},
    {"ms932", kShiftJis},
    {"ms_kanji", kShiftJis},
    {"shift-jis", kShiftJis},
    {"shift_jis", kShiftJis},
    {"sjis", kShiftJis},
    {"windows-31j", kShiftJis},
    {"x-sjis", kShiftJis},

    {"cseuckr", kEucKr},
    {"csksc56011987", kEucKr},
    {"euc-kr", kEucKr},
    {"iso-ir-149", kEucKr},
    {"korean", kEucKr},
    {"ks_c_5601-1987", kEucKr},
    {"ks_c_5601-1989", kEucKr},
    {"ksc5601", kEucKr},
    {"ksc_5601", kEucKr},
    {"windows-949", kEucKr},

    {"csiso2022kr", kReplacement},
    {"hz-gb-2312", kReplacement},
    {"iso-2022-cn", kReplacement},
    {"iso-2022-cn-ext", kReplacement},
    {"iso-2022-kr", kReplacement},
    {"replacement", kReplacement},

    {"unicodefffe", kUtf16Be},
    {"utf-16be", kUtf16Be},

    {"csunicode", kUtf16Le},
    {"iso-10646-ucs-2", kUtf16Le},
    {"ucs-2", kUtf16Le},
    {"unicode", kUtf16Le},
    {"unicodefeff", kUtf16Le},
    {"utf-16", kUtf16Le},
    {"utf-16le", kUtf16Le},

    {"x-user-defined", kXUserDefined},
};

// Exactly five characters count. The vertical tab is not among them, though std::isspace would
// accept it, and that function also depends on the C locale.
bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

// Trimming moves only the ends of the local view, so nothing is copied and the caller's text is
// untouched. White space inside a label stays and prevents a match: "utf 8" finds nothing. A label
// that is empty or all white space ends up empty, which no row equals, so it gives nothing as
// well.
std::optional<Encoding> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  // A linear scan, so an unknown label costs one comparison with every row. No label is listed
  // twice, so the order of the rows does not affect the result.
  for (const EncodingLabel& entry : kLabels) {
    // The case is ignored here rather than by lowering the label first. For "  Latin1 " the loops
    // above leave "Latin1", which equals the row "latin1" and returns kWindows1252.
    if (text::equals_ascii_case(label, entry.label)) return entry.encoding;
  }
  // An unknown label stays distinct from kUtf8, whose value is 0; the choice of a fallback is left
  // to the caller.
  return std::nullopt;
}

// The argument must be one of the enumerators, as its value is used as an index without a range
// check. kWindows1252 is 21, and kNames[21] is "windows-1252". The view refers to a string
// literal, so it stays valid for the whole run.
std::string_view encoding_name(Encoding encoding) {
  return kNames[static_cast<std::size_t>(encoding)];
}

// The span covers the same rows that encoding_for_label searches, without a copy. The table has
// static storage, so the span and the labels in it may be kept for as long as the program runs.
std::span<const EncodingLabel> encoding_labels() { return kLabels; }

}  // namespace karvelo::net
