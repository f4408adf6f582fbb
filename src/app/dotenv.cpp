// The .env reader; see dotenv.h.
#include "app/dotenv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace karvelo::app {
namespace {

bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

class DotenvParser {
 public:
  explicit DotenvParser(std::string_view text) : text_(text) {}

  std::optional<std::map<std::string, std::string>> parse() {
    std::map<std::string, std::string> vars;
    while (skip_blank_lines(), pos_ < text_.size()) {
      if (peek() == '#') {
        skip_to_line_end();
        continue;
      }
      if (text_.substr(pos_, 7) == "export ") pos_ += 7;
      skip_blanks();
      if (!is_key_start(peek())) return std::nullopt;
      const std::size_t key_start = pos_;
      while (is_key_char(peek())) ++pos_;
      std::string key(text_.substr(key_start, pos_ - key_start));
      skip_blanks();
      if (peek() != '=') return std::nullopt;
      ++pos_;
      skip_blanks();
      auto value = read_value();
      if (!value) return std::nullopt;
      vars[std::move(key)] = std::move(*value);
    }
    return vars;
  }

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skip_blanks() {
    while (is_blank(peek())) ++pos_;
  }
  void skip_blank_lines() {
    while (pos_ < text_.size() && (is_blank(peek()) || peek() == '\n' || peek() == '\r')) ++pos_;
  }
  void skip_to_line_end() {
    while (pos_ < text_.size() && peek() != '\n') ++pos_;
  }
  // After a closing quote only blanks and a comment may follow on the line.
  bool finish_line() {
    skip_blanks();
    if (peek() == '#') skip_to_line_end();
    if (peek() == '\r') ++pos_;
    return pos_ >= text_.size() || peek() == '\n';
  }

  std::optional<std::string> read_value() {
    std::string value;
    const char quote = peek();
    if (quote == '\'' || quote == '"') {
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) return std::nullopt;
        const char c = text_[pos_++];
        if (c == quote) break;
        if (quote == '"' && c == '\\' && pos_ < text_.size()) {
          const char e = text_[pos_++];
          switch (e) {
            case 'n':
              value += '\n';
              break;
            case 't':
              value += '\t';
              break;
            case 'r':
              value += '\r';
              break;
            case '"':
            case '\\':
            case '$':
              value += e;
              break;
            default:
              value += '\\';
              value += e;
          }
          continue;
        }
        value += c;
      }
      if (!finish_line()) return std::nullopt;
      return value;
    }
    while (pos_ < text_.size() && peek() != '\n') {
      if (peek() == '#' && (value.empty() || is_blank(value.back()))) {
        skip_to_line_end();
        break;
      }
      value += text_[pos_++];
    }
    while (!value.empty() && (is_blank(value.back()) || value.back() == '\r')) value.pop_back();
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> parse_dotenv(std::string_view text) {
  return DotenvParser(text).parse();
}

std::optional<std::filesystem::path> load_dotenv(const std::filesystem::path& start) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(start, ec);
  if (ec) return std::nullopt;
  while (true) {
    const auto candidate = dir / ".env";
    if (std::filesystem::is_regular_file(candidate, ec)) {
      std::ifstream in(candidate, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (!in) return std::nullopt;
      auto vars = parse_dotenv(text.str());
      if (!vars) return std::nullopt;
      for (const auto& [key, value] : *vars) setenv(key.c_str(), value.c_str(), 0);
      return candidate;
    }
    if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
    dir = dir.parent_path();
  }
}

}  // namespace karvelo::app
