// Signature and extension tables of the page files' content types; see asset_content_type.h.
#include "shell/assets/asset_content_type.h"

#include <cstddef>

namespace karvelo::shell {
namespace {

// `head` at the start of the body and `tail` (when not empty) at `offset`; the first match wins.
struct Signature {
  std::string_view head;
  // Counted from the start of the body, not from the end of `head`: "WEBP" stands at 8, after
  // "RIFF" and four other bytes.
  size_t offset;
  std::string_view tail;
  std::string_view type;
};

// The two "RIFF" rows differ only in their tail, and the "ftyp" row has an empty head because its
// mark begins at byte 4. Patterns that contain a zero byte need the explicit length, as a
// string_view made from a plain literal ends at the first zero.
constexpr Signature kSignatures[] = {
    {"\x89PNG\r\n\x1A\n", 0, "", "image/png"},
    {"\xFF\xD8\xFF", 0, "", "image/jpeg"},
    {"GIF87a", 0, "", "image/gif"},
    {"GIF89a", 0, "", "image/gif"},
    {"RIFF", 8, "WEBP", "image/webp"},
    {std::string_view("\0\0\1\0", 4), 0, "", "image/vnd.microsoft.icon"},
    {"wOFF", 0, "", "application/font-woff"},
    {"wOF2", 0, "", "application/font-woff"},
    {std::string_view("\0\1\0\0\0", 5), 0, "", "application/font-sfnt"},
    {"OTTO", 0, "", "application/font-sfnt"},
    {"ID3", 0, "", "audio/mpeg"},
    {"OggS", 0, "", "audio/ogg"},
    {"fLaC", 0, "", "audio/x-flac"},
    {"RIFF", 8, "WAVE", "audio/x-wav"},
    {"", 4, "ftyp", "video/mp4"},
    {"\x1A\x45\xDF\xA3", 0, "", "video/webm"},
    {"%PDF", 0, "", "application/pdf"},
    {"PK\x03\x04", 0, "", "application/zip"},
    {"\x1F\x8B", 0, "", "application/gzip"},
    {"7z\xBC\xAF\x27\x1C", 0, "", "application/x-7z-compressed"},
    {std::string_view("\0asm", 4), 0, "", "application/wasm"},
    {"<?xml", 0, "", "text/xml"},
    {"#!", 0, "", "text/x-shellscript"},
    {"\xEF\xBB\xBF", 0, "", "text/plain"},
    {"\xFE\xFF", 0, "", "text/plain"},
    {"\xFF\xFE", 0, "", "text/plain"},
};

// The size test comes first because substr throws when the offset lies past the end. Empty `bytes`
// match at offset 0 of any body, which is how rows without a tail pass.
bool has(std::string_view body, size_t offset, std::string_view bytes) {
  return body.size() >= offset + bytes.size() && body.substr(offset, bytes.size()) == bytes;
}

// The HTML patterns of the MIME Sniffing standard: after leading white space, one of these
// (ASCII letters in any case) followed by a blank or ">".
constexpr std::string_view kHtmlTags[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD",  "<SCRIPT", "<IFRAME", "<H1",   "<DIV", "<FONT",
    "<TABLE",         "<A",    "<STYLE", "<TITLE",  "<B",      "<BODY", "<BR",  "<P",
    "<!--",
};

// Only the body's side is folded, so the entries of kHtmlTags must be written in capitals.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_html(std::string_view body) {
  const size_t start = body.find_first_not_of("\t\n\f\r ");
  if (start == std::string_view::npos) return false;
  body.remove_prefix(start);
  for (std::string_view tag : kHtmlTags) {
    // A byte must remain after the tag for the check of `next`, so a body that is just "<html"
    // does not count.
    if (body.size() <= tag.size()) continue;
    bool same = true;
    for (size_t i = 0; i < tag.size() && same; ++i) same = upper(body[i]) == tag[i];
    // The following byte keeps short tags from matching longer names: "<body>" agrees with "<B"
    // but goes on with "o", so the loop continues until "<BODY" followed by ">" matches.
    const char next = body[tag.size()];
    if (same && (next == ' ' || next == '>')) return true;
  }
  return false;
}

struct Extension {
  std::string_view piece;
  std::string_view type;
};

constexpr Extension kExtensions[] = {
    {"bin", "application/octet-stream"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

}  // namespace

// The answer views a literal of the tables, not `body`, so it stays valid after the body is moved
// or freed.
std::string_view sniff_content_type(std::string_view body) {
  for (const Signature& s : kSignatures) {
    if (has(body, 0, s.head) && has(body, s.offset, s.tail)) return s.type;
  }
  return is_html(body) ? "text/html" : "";
}

std::string_view extension_content_type(std::string_view path) {
  // The last dot of the whole path is taken, folders included: "v1.2/readme" gives the piece
  // "2/readme", which is in no row and ends as "text/html".
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view piece = path.substr(dot + 1);
    for (const Extension& e : kExtensions) {
      if (e.piece == piece) return e.type;
    }
  }
  return "text/html";
}

std::string_view asset_content_type(std::string_view body, std::string_view path) {
  // An SVG file may begin with "<?xml", which sniffing would report as "text/xml", so the
  // extension decides for it.
  if (!path.ends_with(".svg")) {
    const std::string_view sniffed = sniff_content_type(body);
    // A byte-order mark says only that the body is text. A script that starts with one is
    // therefore still typed by its extension, as "text/javascript".
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return extension_content_type(path);
}

}  // namespace karvelo::shell
