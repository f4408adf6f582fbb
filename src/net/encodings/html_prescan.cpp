// The HTML Standard's prescan for a declared encoding; see html_prescan.h. The scan follows
// the standard's steps byte for byte: names and values of attributes come out with their ASCII
// letters lowered, and a scan that would step past the bytes it was given finds nothing.
#include "net/encodings/html_prescan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "text/ascii_case.h"

namespace karvelo::net {
namespace {

constexpr std::string_view kSpaces = "\t\n\f\r ";

bool is_space(char c) { return kSpaces.find(c) != std::string_view::npos; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Attribute {
  std::string name;
  std::string value;
};

// What reading one attribute of a tag found.
enum class Read {
  kAttribute,   // an attribute: the position is after it
  kTagEnd,      // no further attribute: the position is at the tag's '>'
  kOutOfBytes,  // the bytes ended inside the tag
};

// The rest of an attribute's value after its '=' (and the blanks that follow it).
Read read_value(std::string_view s, std::size_t& p, Attribute& out) {
  while (p < s.size() && is_space(s[p])) ++p;
  if (p >= s.size()) return Read::kOutOfBytes;
  if (s[p] == '"' || s[p] == '\'') {
    const char quote = s[p];
    for (++p; p < s.size(); ++p) {
      if (s[p] == quote) {
        ++p;
        return Read::kAttribute;
      }
      out.value += text::ascii_lower(s[p]);
    }
    return Read::kOutOfBytes;
  }
  for (; p < s.size(); ++p) {
    if (is_space(s[p]) || s[p] == '>') return Read::kAttribute;
    out.value += text::ascii_lower(s[p]);
  }
  return Read::kOutOfBytes;
}

// The standard's "get an attribute", from position `p` inside a tag.
Read read_attribute(std::string_view s, std::size_t& p, Attribute& out) {
  while (p < s.size() && (is_space(s[p]) || s[p] == '/')) ++p;
  if (p >= s.size()) return Read::kOutOfBytes;
  if (s[p] == '>') return Read::kTagEnd;
  out = {};
  for (;; ++p) {
    if (p >= s.size()) return Read::kOutOfBytes;
    const char c = s[p];
    if (c == '=' && !out.name.empty()) {
      ++p;
      return read_value(s, p, out);
    }
    if (is_space(c)) break;
    if (c == '/' || c == '>') return Read::kAttribute;
    out.name += text::ascii_lower(c);
  }
  while (p < s.size() && is_space(s[p])) ++p;
  if (p >= s.size()) return Read::kOutOfBytes;
  if (s[p] != '=') return Read::kAttribute;  // a name without a value
  ++p;
  return read_value(s, p, out);
}

// The standard's "extracting a character encoding from a meta element", over a content
// attribute's value (whose letters come lowered).
std::optional<Encoding> content_charset(std::string_view s) {
  std::size_t p = 0;
  while (true) {
    const auto at = s.find("charset", p);
    if (at == std::string_view::npos) return std::nullopt;
    p = at + 7;
    while (p < s.size() && is_space(s[p])) ++p;
    if (p >= s.size() || s[p] != '=') continue;
    ++p;
    while (p < s.size() && is_space(s[p])) ++p;
    if (p >= s.size()) return std::nullopt;
    if (s[p] == '"' || s[p] == '\'') {
      const auto close = s.find(s[p], p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return encoding_for_label(s.substr(p + 1, close - p - 1));
    }
    const auto end = s.find_first_of("\t\n\f\r ;", p);
    return encoding_for_label(s.substr(p, end == std::string_view::npos ? end : end - p));
  }
}

// What a meta element declared.
struct MetaReading {
  bool out_of_bytes = false;
  std::optional<Encoding> declared;
};

// Reads the attributes of a meta element from just after "<meta"; the position is left at
// its '>' when the element declares nothing.
MetaReading read_meta(std::string_view s, std::size_t& p) {
  std::vector<std::string> seen;
  bool got_pragma = false;
  std::optional<bool> need_pragma;
  bool charset_set = false;
  std::optional<Encoding> charset;
  Attribute attribute;
  while (true) {
    const Read read = read_attribute(s, p, attribute);
    if (read == Read::kOutOfBytes) return {true, std::nullopt};
    if (read == Read::kTagEnd) break;
    if (std::find(seen.begin(), seen.end(), attribute.name) != seen.end()) continue;
    seen.push_back(attribute.name);
    if (attribute.name == "http-equiv") {
      got_pragma = got_pragma || attribute.value == "content-type";
    } else if (attribute.name == "content") {
      if (auto found = content_charset(attribute.value); found && !charset_set) {
        charset = found;
        charset_set = true;
        need_pragma = true;
      }
    } else if (attribute.name == "charset") {
      charset = encoding_for_label(attribute.value);
      charset_set = true;
      need_pragma = false;
    }
  }
  if (!need_pragma || (*need_pragma && !got_pragma) || !charset) return {};
  // A document whose markup could be read this far is no UTF-16 document.
  if (*charset == Encoding::kUtf16Be || *charset == Encoding::kUtf16Le) {
    return {false, Encoding::kUtf8};
  }
  if (*charset == Encoding::kXUserDefined) return {false, Encoding::kWindows1252};
  return {false, charset};
}

bool opens_meta(std::string_view rest) {
  return rest.size() >= 6 && text::equals_ascii_case(rest.substr(0, 5), "<meta") &&
         (is_space(rest[5]) || rest[5] == '/');
}

bool opens_tag(std::string_view rest) {
  if (rest.size() < 2 || rest[0] != '<') return false;
  if (is_letter(rest[1])) return true;
  return rest.size() >= 3 && rest[1] == '/' && is_letter(rest[2]);
}

}  // namespace

std::optional<Encoding> prescan_html_charset(std::string_view document) {
  const std::string_view s = document.substr(0, std::min(document.size(), kPrescanBytes));
  if (s.starts_with(std::string_view("<\0?\0", 4))) return Encoding::kUtf16Le;
  if (s.starts_with(std::string_view("\0<\0?", 4))) return Encoding::kUtf16Be;
  for (std::size_t p = 0; p < s.size(); ++p) {
    const std::string_view rest = s.substr(p);
    if (rest.starts_with("<!--")) {
      // The dashes that close a comment may be those that open it: "<!-->" is a whole comment.
      p = s.find("-->", p + 2);
      if (p == std::string_view::npos) return std::nullopt;
      p += 2;
    } else if (opens_meta(rest)) {
      p += 5;
      const MetaReading meta = read_meta(s, p);
      if (meta.out_of_bytes) return std::nullopt;
      if (meta.declared) return meta.declared;
    } else if (opens_tag(rest)) {
      p = s.find_first_of("\t\n\f\r >", p);
      if (p == std::string_view::npos) return std::nullopt;
      Attribute ignored;
      Read read;
      while ((read = read_attribute(s, p, ignored)) == Read::kAttribute) {
      }
      if (read == Read::kOutOfBytes) return std::nullopt;
    } else if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
      p = s.find('>', p + 1);
      if (p == std::string_view::npos) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace karvelo::net
