// Checking a minisign signature (Ed25519, plain or pre-hashed with BLAKE2b-512) with libsodium:
// the public-key file and the signature file in their two- and four-line text forms. Pure;
// safe from any thread once sodium_init has run (check_minisign runs it).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace karvelo::shell {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// Reads a public-key file: "untrusted comment: ..." then the Base64 of "Ed", the key id and the
// key. Nothing for any other text.
std::optional<MinisignKey> read_minisign_key(std::string_view file_text);

// The standard Base64 decoding of `text` (padding required, no white space); nothing when it
// is no such text.
std::optional<std::string> decode_base64(std::string_view text);

// Checks `data` against the signature file `signature_text` ("untrusted comment: ...", the
// Base64 of "Ed" or "ED", the key id and the signature, "trusted comment: ...", the Base64 of
// the global signature over the signature and the trusted comment). Answers nothing when both
// signatures verify with `key`, else the reason: "the signature file is malformed", "the
// package is signed with another key (key id ...)", "the signature does not match the
// package", "the signature's trusted comment does not match".
std::optional<std::string> check_minisign(const MinisignKey& key, std::string_view signature_text,
                                          std::string_view data);

}  // namespace karvelo::shell
