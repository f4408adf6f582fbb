// Hexadecimal MD5 and SHA-256 digests through OpenSSL's EVP interface. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::commands {

// 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace karvelo::commands
