// Glob patterns of the access table: window and webview labels ("main") and the fs scope's paths
// ("/home/u/**"). Compiled once, matched against the whole text; immutable and safe to share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::shell {

class GlobPattern {
 public:
  enum class Mode {
    kLabel,  // "*" and "?" match any character; "**" is the same as "*"
    // "*", "?" and "[...]" never match "/" nor the "." that starts a component; "**" forms a
    // whole component and matches any number of components (none included) whose names do not
    // start with "."
    kPath,
  };

  // Compiles `pattern`: "?" one character, "*" any run, "[abc]", "[a-z]" and "[!a-z]" one
  // character of (or not of) the set, everything else itself. Answers nothing for an unclosed
  // "[" and, in kPath mode, for a "**" that is not a whole component.
  static std::optional<GlobPattern> compile(std::string_view pattern, Mode mode);

  // Whether the whole of `text` matches.
  bool matches(std::string_view text) const;

  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum Kind { kChar, kAnyChar, kAnyRun, kClass, kComponents, kRest } kind = kChar;
    char c = 0;
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;
  };

  bool match_from(size_t token, size_t pos, std::string_view text,
                  std::vector<signed char>& memo) const;
  bool single_fits(const Token& token, std::string_view text, size_t pos) const;

  std::string text_;
  Mode mode_ = Mode::kLabel;
  std::vector<Token> tokens_;
};

// `text` with every "*", "?" and "[" written as a one-character set, so that it matches itself
// only; used to put a folder in front of a scope's pattern.
std::string glob_escape(std::string_view text);

}  // namespace karvelo::shell
