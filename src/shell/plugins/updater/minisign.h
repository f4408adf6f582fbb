// Checking a minisign signature (Ed25519, plain or pre-hashed with BLAKE2b-512) with libsodium:
// the public-key file and the signature file in their two- and four-line text forms. Pure;
// safe from any thread once sodium_init has run (check_minisign runs it).
#pragma once

#include <array>
#include <memory>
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

// The check of data that arrives in pieces against a signature file (see check_minisign for
// the file and the reasons). A pre-hashed signature ("ED", minisign's default) is checked as the
// pieces arrive, holding nothing of them; a plain one ("Ed") needs the whole data at once and
// keeps it until finish().
class MinisignCheck {
 public:
  MinisignCheck(const MinisignKey& key, std::string_view signature_text);
  ~MinisignCheck();
  MinisignCheck(const MinisignCheck&) = delete;
  MinisignCheck& operator=(const MinisignCheck&) = delete;
  // The reason the signature file is refused whatever the data (malformed, another key), known
  // before any data arrives.
  const std::optional<std::string>& refusal() const { return refusal_; }
  void update(std::string_view piece);
  // Nothing when both signatures verify for the data given, else the reason.
  std::optional<std::string> finish();

 private:
  MinisignKey key_;
  std::optional<std::string> refusal_;
  bool prehashed_ = false;
  std::array<unsigned char, 64> signature_{};
  std::array<unsigned char, 64> global_{};
  std::string trusted_comment_;
  struct HashState;
  std::unique_ptr<HashState> hash_;  // the BLAKE2b-512 state of a pre-hashed signature
  std::string whole_;                // the data of a plain signature
};

// Checks `data` against the signature file `signature_text` ("untrusted comment: ...", the
// Base64 of "Ed" or "ED", the key id and the signature, "trusted comment: ...", the Base64 of
// the global signature over the signature and the trusted comment). Answers nothing when both
// signatures verify with `key`, else the reason: "the signature file is malformed", "the
// package is signed with another key (key id ...)", "the signature does not match the
// package", "the signature's trusted comment does not match".
std::optional<std::string> check_minisign(const MinisignKey& key, std::string_view signature_text,
                                          std::string_view data);

}  // namespace karvelo::shell
