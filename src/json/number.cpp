// Classification and conversion of JSON number literals. Pure functions.
#include "json/number.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

namespace karvelo::json {
namespace {

// The decimal order of magnitude of a nonzero literal: the value lies in
// [10^(order-1), 10^order). Answers nothing for a literal whose digits are all zero.
std::optional<std::int64_t> decimal_order(std::string_view literal) {
  std::size_t i = literal.front() == '-' ? 1 : 0;
  std::int64_t order = 0;
  bool found = false;
  // Digits before the point: the order is the count of digits from the first nonzero one.
  std::size_t int_start = i;
  while (i < literal.size() && literal[i] >= '0' && literal[i] <= '9') ++i;
  for (std::size_t k = int_start; k < i; ++k) {
    if (literal[k] != '0') {
      order = static_cast<std::int64_t>(i - k);
      found = true;
      break;
    }
  }
  if (i < literal.size() && literal[i] == '.') {
    ++i;
    std::size_t frac_start = i;
    while (i < literal.size() && literal[i] >= '0' && literal[i] <= '9') ++i;
    if (!found) {
      for (std::size_t k = frac_start; k < i; ++k) {
        if (literal[k] != '0') {
          order = -static_cast<std::int64_t>(k - frac_start);
          found = true;
          break;
        }
      }
    }
  }
  if (!found) return std::nullopt;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negative = false;
    if (literal[i] == '+' || literal[i] == '-') negative = literal[i++] == '-';
    // Saturate: any exponent beyond a million already decides the outcome.
    std::int64_t exponent = 0;
    for (; i < literal.size(); ++i) {
      if (exponent < 1'000'000) exponent = exponent * 10 + (literal[i] - '0');
    }
    order += negative ? -exponent : exponent;
  }
  return order;
}

template <class T>
NumberFault parse_floating(std::string_view literal, T& out) {
  T value{};
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (ec == std::errc()) {
    out = value;
    return NumberFault::kNone;
  }
  // from_chars refuses both ends of the range; a magnitude below one rounded to zero.
  const auto order = decimal_order(literal);
  if (ec == std::errc::result_out_of_range && order && *order <= 0) {
    out = literal.front() == '-' ? -T(0) : T(0);
    return NumberFault::kNone;
  }
  return NumberFault::kOutOfRange;
}

}  // namespace

Number Number::classify(std::string_view literal) {
  Number n{literal, NumberClass::kFloat};
  if (literal.find_first_of(".eE") != std::string_view::npos) return n;
  const char* first = literal.data();
  const char* last = first + literal.size();
  if (literal.front() == '-') {
    if (literal == "-0") return n;
    if (std::from_chars(first, last, n.negative_value).ec == std::errc()) {
      n.cls = NumberClass::kNegative;
    }
  } else if (std::from_chars(first, last, n.unsigned_value).ec == std::errc()) {
    n.cls = NumberClass::kUnsigned;
  }
  return n;
}

NumberFault to_floating(const Number& number, float& out) {
  return parse_floating(number.text, out);
}

NumberFault to_floating(const Number& number, double& out) {
  return parse_floating(number.text, out);
}

}  // namespace karvelo::json
