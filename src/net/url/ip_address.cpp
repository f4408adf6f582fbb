// The URL Standard's IPv4 and IPv6 parsers and serializers.
#include "net/url/ip_address.h"

#include <charconv>
#include <vector>

#include "text/hex_digit.h"

namespace karvelo::net {
namespace {

// Keeps empty parts: "1.2." gives "1", "2" and "". The result holds at least one part, even for
// empty text, so callers may use back().
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// A digit too large for the radix gives -1, such as '8' in an octal number.
int digit_value(char c, int radix) {
  const int value = text::hex_digit_value(c);
  return value < radix ? value : -1;
}

// The IPv4 number parser: decimal, "0x" hex or leading-zero octal; an empty number after
// the prefix is 0. Values beyond 2^32 saturate, which is enough to refuse them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  // Only text that is empty from the start is refused; "0x" loses its prefix below and reads as 0.
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    value = value * radix + digit;
    // Capped after each digit, so the next multiplication by at most 16 cannot overflow 64 bits
    // however long the text is.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// Looks at the last part, or the one before it when the host ends in a dot: "1.2.3.4." is judged
// by "4".
bool ends_in_a_number(const std::vector<std::string_view>& parts_with_empty_last) {
  std::string_view last = parts_with_empty_last.back();
  if (last.empty()) {
    if (parts_with_empty_last.size() == 1) return false;
    last = parts_with_empty_last[parts_with_empty_last.size() - 2];
  }
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

}  // namespace

IpAddress IpAddress::v4(std::uint32_t address) {
  IpAddress ip;
  ip.family_ = Family::kV4;
  ip.v4_ = address;
  return ip;
}

IpAddress IpAddress::v6(const std::array<std::uint16_t, 8>& pieces) {
  IpAddress ip;
  ip.family_ = Family::kV6;
  ip.v6_ = pieces;
  return ip;
}

std::optional<IpAddress> IpAddress::mapped_v4() const {
  if (is_v4()) return std::nullopt;
  // Five zero pieces and then 0xFFFF mark the mapped form; the last two pieces hold the IPv4
  // address, so 7f00 and 1 give 127.0.0.1.
  for (int i = 0; i < 5; ++i) {
    if (v6_[i] != 0) return std::nullopt;
  }
  if (v6_[5] != 0xFFFF) return std::nullopt;
  return v4(std::uint32_t{v6_[6]} << 16 | v6_[7]);
}

std::string IpAddress::to_string() const {
  std::string out;
  if (is_v4()) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      out += std::to_string(v4_ >> shift & 0xFF);
      if (shift != 0) out += '.';
    }
    return out;
  }
  // The first longest run of two or more zero pieces is written as "::".
  int best_start = -1;
  // Starts at 1 so that a single zero piece is never shortened; the strict comparison below keeps
  // the first of two equally long runs.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (v6_[i] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && v6_[end] == 0) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      // The piece before the run has already written its own colon, so only one more is needed
      // unless the run comes first.
      out += i == 0 ? "::" : ":";
      // Stops on the last piece of the run, since the loop's own increment steps past it.
      i += best_length - 1;
      continue;
    }
    // A 16-bit piece takes at most four hex digits; to_chars writes them in lower case, without
    // leading zeros or a terminator.
    char digits[4];
    const auto end = std::to_chars(digits, digits + 4, v6_[i], 16).ptr;
    out.append(digits, end);
    if (i != 7) out += ':';
  }
  return out;
}

Ipv4Parse parse_ipv4_host(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  // Decided before anything else is checked: past this point a fault makes the host invalid, and
  // it can no longer count as a domain.
  if (!ends_in_a_number(parts)) return {Ipv4Parse::Status::kNotIpv4};
  const Ipv4Parse invalid{Ipv4Parse::Status::kInvalid};
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return invalid;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return invalid;
  }
  // The last number fills the bytes that the others leave: alone it may use 32 bits, after three
  // others only 8. In "0x7f.1" it must stay below 2^24.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return invalid;
  std::uint64_t address = numbers.back();
  // The leading numbers take the top bytes in order: for "0x7f.1", 1 + (127 << 24) is 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return {Ipv4Parse::Status::kAddress, IpAddress::v4(static_cast<std::uint32_t>(address))};
}

std::optional<IpAddress> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  // The index just after the piece that "::" takes up, or -1 while none was seen. Pieces from
  // there on are moved to the end once the input is read.
  int compress = -1;
  std::size_t pointer = 0;
  // Gives -1 past the end, which no byte equals, so the code can look ahead without checking
  // bounds.
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      // A second "::" is refused, as nothing would tell how many zeros each one stands for.
      if (compress != -1) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    int value = 0;
    int length = 0;
    // Four digits at most, so the value fits a piece; a fifth is neither ':' nor the end and is
    // refused below.
    while (length < 4 && at(pointer) != -1 &&
           digit_value(static_cast<char>(at(pointer)), 16) >= 0) {
      value = value * 16 + digit_value(static_cast<char>(at(pointer)), 16);
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to an IPv4 tail, so step back and read them again as
      // decimal.
      pointer -= length;
      // The tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (at(pointer) < '0' || at(pointer) > '9') return std::nullopt;
        while (at(pointer) >= '0' && at(pointer) <= '9') {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A digit after a leading zero, as in "01", is refused.
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Each piece takes two numbers, the first moving up a byte: 1 and then 2 give 0x0102. The
        // index advances after the second and fourth.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The tail has used up the input, so nothing can follow it.
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A lone colon at the end is refused. In "1::" the second colon is still ahead and the top
      // of the loop reads it.
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, last one first, leaving zeros in the gap. "1::2" has
    // 2 at index 2 and compress 2, so one swap puts it at index 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return IpAddress::v6(address);
}

std::optional<IpAddress> parse_ip_literal(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    return parse_ipv6(text.substr(1, text.size() - 2));
  }
  if (text.find(':') != std::string_view::npos) return parse_ipv6(text);
  // Four decimal numbers of 0 to 255 without leading zeros, as sockets write them.
  const std::vector<std::string_view> parts = split_dots(text);
  if (parts.size() != 4) return std::nullopt;
  std::uint32_t address = 0;
  for (std::string_view part : parts) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first character it cannot use, so the end must match to refuse "1a".
    // Leading zeros are refused because parse_ipv4_host would read "010" as octal 8.
    if (part.empty() || error != std::errc{} || end != part.data() + part.size() || value > 255 ||
        (part.size() > 1 && part[0] == '0')) {
      return std::nullopt;
    }
    address = address << 8 | value;
  }
  return IpAddress::v4(address);
}

}  // namespace karvelo::net
