// The engine's values as marked text; see template_text.h.
#include "llama/template_text.h"

#include <unicode.h>

#include <cstdio>
#include <sstream>

namespace karvelo::llama {
namespace {

// A number as the engine's JSON writes it (an output stream's default form).
template <typename Number>
std::string stream_text(Number number) {
  // A default stream writes a float with six significant digits: 0.1 stays 0.1, and 1234567.0
  // becomes 1.23457e+06.
  std::ostringstream out;
  out << number;
  return out.str();
}

// The JSON string of `text`: quoted, its bytes copied, its escapes written.
void append_json_string(MarkedText& out, const MarkedText& text) {
  out.append_made("\"");
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The whole MarkedByte is taken, not just its character, so that a byte copied by the default
    // case keeps its mark, while an escape that replaces a byte is added as made text.
    const MarkedByte byte = text[at];
    const auto escaped = [&](std::string_view escape) { out.append_made(escape); };
    switch (byte.byte) {
      case '"':
        escaped("\\\"");
        break;
      case '\\':
        escaped("\\\\");
        break;
      case '\b':
        escaped("\\b");
        break;
      case '\f':
        escaped("\\f");
        break;
      case '\n':
        escaped("\\n");
        break;
      case '\r':
        escaped("\\r");
        break;
      case '\t':
        escaped("\\t");
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, pass
        // as a control character and be escaped. Bytes from 0x80 up are copied here; ascii_json is
        // the step that escapes them.
        if (static_cast<unsigned char>(byte.byte) < 0x20) {
          char code[7];
          std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(byte.byte));
          escaped(code);
        } else {
          out.push_back(byte);
        }
    }
  }
  out.append_made("\"");
}

// The engine's repr of a list's or a map's item (value_to_string_repr).
jinja::string repr_of(const jinja::value& value) {
  if (jinja::is_val<jinja::value_string>(value)) {
    const MarkedText text(value->val_str);
    MarkedText repr;
    // An apostrophe switches the whole item to the JSON form: it's becomes "it's" in double
    // quotes, with escapes. Without one the bytes stand unescaped between single quotes, so a
    // newline stays a raw newline.
    if (text.text().find('\'') != std::string::npos) {
      append_json_string(repr, text);
    } else {
      repr.append_made("'");
      repr.append(text);
      repr.append_made("'");
    }
    return repr.to_string();
  }
  // Nested containers go back through text_of, which calls repr_of for their items; as_repr would
  // give their text without going through this marking.
  if (jinja::is_val<jinja::value_array>(value) || jinja::is_val<jinja::value_object>(value)) {
    return text_of(value);
  }
  return value->as_repr();
}

// Writes `value` at the current end of `out` and calls itself for items with level + 1. The caller
// has already written the indent before the value, so only the lines inside a container and its
// closing bracket are indented here.
void append_json(MarkedText& out, const jinja::value& value, int level, int indent,
                 const MarkedText& item_sep, const MarkedText& key_sep) {
  // With indent 2 at level 1, the closing bracket gets 2 spaces and the items get 4. An indent of
  // 0 gives no spaces but still breaks lines; a negative one puts everything on one line.
  const std::string level_indent = indent > 0 ? std::string(level * indent, ' ') : "";
  const std::string item_indent = level_indent + (indent > 0 ? std::string(indent, ' ') : "");
  const std::string_view newline = indent >= 0 ? "\n" : "";
  if (jinja::is_val<jinja::value_none>(value) || value->is_undefined()) {
    out.append_made("null");
  } else if (jinja::is_val<jinja::value_bool>(value)) {
    out.append_made(value->as_bool() ? "true" : "false");
  } else if (jinja::is_val<jinja::value_int>(value)) {
    out.append_made(stream_text(value->as_int()));
  } else if (jinja::is_val<jinja::value_float>(value)) {
    out.append_made(stream_text(value->as_float()));
  } else if (jinja::is_val<jinja::value_string>(value)) {
    append_json_string(out, MarkedText(value->val_str));
  } else if (jinja::is_val<jinja::value_array>(value)) {
    const auto& items = value->as_array();
    out.append_made("[");
    if (!items.empty()) {
      out.append_made(newline);
      for (std::size_t i = 0; i < items.size(); ++i) {
        out.append_made(item_indent);
        append_json(out, items[i], level + 1, indent, item_sep, key_sep);
        // The separator comes between items only, ahead of the line break; it is appended with its
        // own marks, since it is passed in as marked text.
        if (i + 1 < items.size()) out.append(item_sep);
        out.append_made(newline);
      }
      out.append_made(level_indent);
    }
    out.append_made("]");
  } else if (jinja::is_val<jinja::value_object>(value)) {
    const auto& pairs = value->as_ordered_object();
    out.append_made("{");
    if (!pairs.empty()) {
      out.append_made(newline);
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        out.append_made(item_indent);
        // JSON keys are strings, so a key of another kind is first written as text and then
        // quoted: the integer 1 becomes "1".
        append_json_string(out, MarkedText(text_of(pairs[i].first)));
        out.append(key_sep);
        append_json(out, pairs[i].second, level + 1, indent, item_sep, key_sep);
        if (i + 1 < pairs.size()) out.append(item_sep);
        out.append_made(newline);
      }
      out.append_made(level_indent);
    }
    out.append_made("}");
  } else {
    // A value of any other kind does not fail the writing; it becomes null.
    out.append_made("null");
  }
}

// `unit` must be one UTF-16 unit, at most 0xFFFF, so that it fits four hex digits; larger code
// points are split by ascii_json first.
void append_u16_escape(MarkedText& out, std::uint32_t unit) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned int>(unit));
  out.append_made(escape);
}

}  // namespace

// Strings and containers are handled here so that marks survive; a string at the top level is
// returned without quotes, whereas inside a container repr_of quotes it.
jinja::string text_of(const jinja::value& value) {
  if (jinja::is_val<jinja::value_string>(value)) return value->val_str;
  const bool is_array = jinja::is_val<jinja::value_array>(value);
  if (!is_array && !jinja::is_val<jinja::value_object>(value)) return value->as_string();
  jinja::string text;
  if (is_array) {
    const bool tuple = value->is_immutable();
    const auto& items = value->as_array();
    text.append(jinja::string(tuple ? "(" : "["));
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text.append(jinja::string(", "));
      text.append(repr_of(items[i]));
    }
    // A tuple of one item keeps a trailing comma, (1,), which tells it from a value in
    // parentheses.
    if (tuple && items.size() == 1) text.append(jinja::string(","));
    text.append(jinja::string(tuple ? ")" : "]"));
  } else {
    text.append(jinja::string("{"));
    const auto& pairs = value->as_ordered_object();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (i > 0) text.append(jinja::string(", "));
      text.append(repr_of(pairs[i].first));
      text.append(jinja::string(": "));
      text.append(repr_of(pairs[i].second));
    }
    text.append(jinja::string("}"));
  }
  return text;
}

MarkedText json_of(const jinja::value& value, int indent, const MarkedText& item_sep,
                   const MarkedText& key_sep) {
  MarkedText out;
  append_json(out, value, 0, indent, item_sep, key_sep);
  return out;
}

// Scans the JSON once, with two flags for being inside a string and just after a backslash. Bytes
// outside strings are copied even beyond ASCII, so custom separators pass unchanged.
MarkedText ascii_json(const MarkedText& json) {
  const std::string& text = json.text();
  MarkedText out;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t at = 0; at < text.size();) {
    const char byte = text[at];
    const unsigned char code = static_cast<unsigned char>(byte);
    if (!in_string || escaped || byte == '\\' || byte == '"' || code < 0x80) {
      if (!in_string) {
        in_string = byte == '"';
      } else if (escaped) {
        escaped = false;
      } else if (byte == '\\') {
        escaped = true;
      } else if (byte == '"') {
        in_string = false;
      }
      out.push_back(json[at]);
      ++at;
      continue;
    }
    const utf8_parse_result parsed = common_parse_utf8_codepoint(text, at);
    if (parsed.status != utf8_parse_result::SUCCESS) {
      out.append_made("\\ufffd");
      ++at;
      continue;
    }
    if (parsed.codepoint <= 0xFFFF) {
      append_u16_escape(out, parsed.codepoint);
    } else {
      const std::uint32_t above = parsed.codepoint - 0x10000;
      append_u16_escape(out, 0xD800 + ((above >> 10) & 0x3FF));
      append_u16_escape(out, 0xDC00 + (above & 0x3FF));
    }
    at += parsed.bytes_consumed;
  }
  return out;
}

}  // namespace karvelo::llama
