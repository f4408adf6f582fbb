// ASCII case folding and comparison, independent of the locale: only 'A'..'Z' fold, every other
// byte (UTF-8 included) stays as it is. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::text {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The text with each ASCII upper-case letter lowered.
std::string ascii_lowered(std::string_view text);

// Whether the two texts are equal once each ASCII letter is lowered ("Content-Type" and
// "content-TYPE" are; "É" and "é" are not).
bool equals_ascii_case(std::string_view a, std::string_view b);

}  // namespace karvelo::text
