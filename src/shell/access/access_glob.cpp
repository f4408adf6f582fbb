// Glob compilation and matching; see access_glob.h. Matching is a memoised walk over (token,
// position), linear in their product.
#include "shell/access/access_glob.h"

namespace karvelo::shell {
namespace {

// True at position 0 or just after a "/", which is how the matcher tells a leading "." from one
// inside a name: in "/a/.b" the dot at 3 starts a component, in "/a.b" the dot at 2 does not.
bool component_start(std::string_view text, size_t pos) { return pos == 0 || text[pos - 1] == '/'; }

}  // namespace

std::optional<GlobPattern> GlobPattern::compile(std::string_view pattern, Mode mode) {
  GlobPattern glob;
  glob.text_ = std::string(pattern);
  glob.mode_ = mode;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    Token token;
    token.kind = Token::kChar;
    if (c == '?') {
      token.kind = Token::kAnyChar;
    } else if (c == '*') {
      // In label mode a whole run of "*" folds into one kAnyRun token; in path mode a second "*"
      // turns the token into one that spans components.
      const bool twice = i + 1 < pattern.size() && pattern[i + 1] == '*';
      if (!twice || mode == Mode::kLabel) {
        token.kind = Token::kAnyRun;
        while (i + 1 < pattern.size() && pattern[i + 1] == '*') ++i;
      } else {
        const bool starts = i == 0 || pattern[i - 1] == '/';
        const size_t after = i + 2;
        if (!starts || (after < pattern.size() && pattern[after] != '/')) return std::nullopt;
        if (after == pattern.size()) {
          token.kind = Token::kRest;
          i = after - 1;
        } else {
          token.kind = Token::kComponents;  // takes its trailing "/" with it
          i = after;
        }
      }
    } else if (c == '[') {
      size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        token.negated = true;
        ++j;
      }
      const size_t first = j;
      // A "]" in first place is a member and not the end, so "[]]" is the set holding "]".
      for (; j < pattern.size() && (pattern[j] != ']' || j == first); ++j) {
        // A "-" makes a range only between two members; in "[a-]" it stands for itself.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          token.ranges.emplace_back(pattern[j], pattern[j + 2]);
          j += 2;
        } else {
          token.ranges.emplace_back(pattern[j], pattern[j]);
        }
      }
      if (j >= pattern.size()) return std::nullopt;
      token.kind = Token::kClass;
      i = j;
    } else {
      token.c = c;
    }
    glob.tokens_.push_back(std::move(token));
  }
  return glob;
}

bool GlobPattern::single_fits(const Token& token, std::string_view text, size_t pos) const {
  const char c = text[pos];
  // Tested before the set is looked at, so a negated class such as "[!a]" cannot take a "/" or a
  // leading "." either.
  if (mode_ == Mode::kPath && (c == '/' || (c == '.' && component_start(text, pos)))) {
    return false;
  }
  if (token.kind == Token::kAnyChar || token.kind == Token::kAnyRun) return true;
  bool inside = false;
  for (auto [low, high] : token.ranges) inside = inside || (c >= low && c <= high);
  return inside != token.negated;
}

bool GlobPattern::match_from(size_t t, size_t pos, std::string_view text,
                             std::vector<signed char>& memo) const {
  // One row per token plus one for the end of the pattern, each with a cell per position plus the
  // end of the text; -1 means not yet worked out. The reference survives the recursion because the
  // vector is never resized.
  signed char& seen = memo[t * (text.size() + 1) + pos];
  if (seen >= 0) return seen;
  bool result = false;
  if (t == tokens_.size()) {
    result = pos == text.size();
  } else {
    const Token& token = tokens_[t];
    switch (token.kind) {
      case Token::kChar:
        result =
            pos < text.size() && text[pos] == token.c && match_from(t + 1, pos + 1, text, memo);
        break;
      case Token::kAnyChar:
      case Token::kClass:
        result = pos < text.size() && single_fits(token, text, pos) &&
                 match_from(t + 1, pos + 1, text, memo);
        break;
      case Token::kAnyRun:
        // Either the run ends here, or it takes one character and the same token is tried again.
        result = match_from(t + 1, pos, text, memo) ||
                 (pos < text.size() && single_fits(token, text, pos) &&
                  match_from(t, pos + 1, text, memo));
        break;
      case Token::kComponents: {
        // None, or one more whole component with its "/" and then again.
        result = match_from(t + 1, pos, text, memo);
        if (!result && pos < text.size() && text[pos] != '.' && text[pos] != '/') {
          const size_t slash = text.find('/', pos);
          result = slash != std::string_view::npos && match_from(t, slash + 1, text, memo);
        }
        break;
      }
      case Token::kRest: {
        result = true;
        for (size_t p = pos; p < text.size() && result; ++p) {
          if (text[p] == '.' && component_start(text, p)) result = false;
        }
        break;
      }
    }
  }
  seen = result ? 1 : 0;
  return result;
}

bool GlobPattern::matches(std::string_view text) const {
  std::vector<signed char> memo((tokens_.size() + 1) * (text.size() + 1), -1);
  return match_from(0, 0, text, memo);
}

std::string glob_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // "a*b" becomes "a[*]b". A "]" needs no escape, as compile() reads it as a plain character
    // outside a set.
    if (c == '*' || c == '?' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace karvelo::shell
