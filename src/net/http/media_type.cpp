// The media type reader; see media_type.h.
#include "net/http/media_type.h"

#include <algorithm>

#include "text/ascii_case.h"

namespace karvelo::net {
namespace {

// Splits a Content-Type value into type, subtype and raw parameter text, then answers either the
// lowered essence or the first usable charset. Both public functions go through the same reader,
// so a value that is no media type yields nothing from either. Parameters are scanned only for the
// charset, left to right, and no state is kept between calls.
bool is_http_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty() && is_http_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_http_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

// The quoted string at the start of `rest` (which begins with '"'), unescaped; `rest` is left
// after it (an unclosed string runs to the end).
std::string take_quoted(std::string_view& rest) {
  // A ';' inside the quotes is taken as text, so x="a;charset=b" does not yield a charset.
  std::string value;
  std::size_t i = 1;
  for (; i < rest.size(); ++i) {
    if (rest[i] == '"') {
      ++i;
      break;
    }
    if (rest[i] == '\\') {
      // A backslash as the very last character has nothing to escape and is kept as itself.
      if (++i == rest.size()) {
        value += '\\';
        break;
      }
    }
    value += rest[i];
  }
  rest.remove_prefix(std::min(i, rest.size()));
  return value;
}

// A Content-Type value read as type "/" subtype, and what follows the subtype (empty, or from
// its ';' on).
struct MediaType {
  // The three views point into the caller's text, which must outlive them.
  std::string_view type;
  std::string_view subtype;
  std::string_view parameters;
};

std::optional<MediaType> read_media_type(std::string_view content_type) {
  // This runs before trimming, so a CR or LF even at the ends rejects the whole value.
  if (!std::all_of(content_type.begin(), content_type.end(),
                   [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); })) {
    return std::nullopt;
  }
  std::string_view rest = trim_whitespace(content_type);
  const auto slash = rest.find('/');
  // The type is not trimmed before the slash: "text /html" fails, while "text/html ;x=1" passes.
  if (slash == std::string_view::npos || !is_token(rest.substr(0, slash))) return std::nullopt;
  MediaType read{rest.substr(0, slash), {}, {}};
  rest.remove_prefix(slash + 1);
  const auto semicolon = rest.find(';');
  read.subtype = trim_whitespace(rest.substr(0, semicolon));
  if (!is_token(read.subtype)) return std::nullopt;
  read.parameters =
      semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon);
  return read;
}

}  // namespace

std::optional<std::string> content_type_essence(std::string_view content_type) {
  const auto read = read_media_type(content_type);
  if (!read) return std::nullopt;
  return text::ascii_lowered(read->type) + "/" + text::ascii_lowered(read->subtype);
}

std::optional<std::string> content_type_charset(std::string_view content_type) {
  const auto read = read_media_type(content_type);
  if (!read) return std::nullopt;
  std::string_view rest = read->parameters;
  // Each turn must begin with `rest` at a ';', so every branch below leaves it at the next one or
  // empty.
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ';'
    while (!rest.empty() && is_http_whitespace(rest.front())) rest.remove_prefix(1);
    const auto name_end = rest.find_first_of(";=");
    const std::string_view name = rest.substr(0, name_end);
    rest = name_end == std::string_view::npos ? std::string_view() : rest.substr(name_end);
    if (rest.empty() || rest.front() == ';') continue;
    rest.remove_prefix(1);  // the '='
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      value = take_quoted(rest);
      // Text between the closing quote and the next ';' is dropped: charset="utf-8"x gives utf-8.
      rest = rest.substr(std::min(rest.find(';'), rest.size()));
    } else {
      const auto end = rest.find(';');
      value = std::string(trim_whitespace(rest.substr(0, end)));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
      // An empty unquoted value is passed over, so "charset=;charset=utf-8" gives utf-8; a quoted
      // empty one counts and is returned.
      if (value.empty()) continue;
    }
    if (text::equals_ascii_case(name, "charset") && is_token(name)) return value;
  }
  return std::nullopt;
}

}  // namespace karvelo::net
