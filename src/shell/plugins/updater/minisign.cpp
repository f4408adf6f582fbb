// minisign signatures through libsodium; see minisign.h.
#include "shell/plugins/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "text/base64.h"

namespace karvelo::shell {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits at line feeds and drops one carriage return before each: "a\r\nb\n" gives "a" and "b",
// with no empty line after the last feed. The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string hex_id(const std::array<unsigned char, 8>& id) {
  // minisign prints the id as a little-endian 64-bit number in upper-case hex.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Runs from the last byte to the first, so the bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201. The test decrements `i` after comparing it, which keeps the unsigned index
  // from wrapping inside the loop.
  for (size_t i = id.size(); i-- > 0;) {
    out += kDigits[id[i] >> 4];
    out += kDigits[id[i] & 15];
  }
  return out;
}

}  // namespace

std::optional<MinisignKey> read_minisign_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
  const auto bytes = text::decode_base64(lines[1]);
  // 42 bytes: the algorithm's two letters, eight of key id, 32 of key. The size is tested before
  // the contents, so the comparison and the copies at offsets 2 and 10 stay in range.
  if (!bytes || bytes->size() != 2 + 8 + 32 || bytes->compare(0, 2, "Ed") != 0) {
    return std::nullopt;
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.public_key.data(), bytes->data() + 10, 32);
  return key;
}

// Defined here so that the header needs no libsodium. The destructor below has to follow it, since
// unique_ptr can only delete a complete type.
struct MinisignCheck::HashState {
  crypto_generichash_state state;
};

MinisignCheck::~MinisignCheck() = default;

// Reads the whole signature file before any data is seen. Each early return leaves a reason in
// `refusal_`, which makes update() drop its data and finish() answer that reason; the later
// members are filled only when every check has passed.
MinisignCheck::MinisignCheck(const MinisignKey& key, std::string_view signature_text) : key_(key) {
  // sodium_init answers 1 when it has already run, so only a negative result is a failure.
  if (sodium_init() < 0) {
    refusal_ = "the signature library failed to start";
    return;
  }
  const auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    refusal_ = "the signature file is malformed";
    return;
  }
  const auto signature = text::decode_base64(lines[1]);
  const auto global = text::decode_base64(lines[3]);
  // The first signature carries the algorithm and key id before its 64 bytes, 74 in all; the
  // global one is the bare 64.
  if (!signature || signature->size() != 2 + 8 + 64 || !global ||
      global->size() != crypto_sign_BYTES) {
    refusal_ = "the signature file is malformed";
    return;
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    refusal_ = "the signature file is malformed";
    return;
  }
  // Comparing ids here gives a clearer reason than a failed verification would. A matching id
  // proves nothing by itself; that is left to finish().
  std::array<unsigned char, 8> key_id{};
  std::memcpy(key_id.data(), signature->data() + 2, 8);
  if (key_id != key.key_id) {
    refusal_ = "the package is signed with another key (key id " + hex_id(key_id) + ")";
    return;
  }
  prehashed_ = algorithm == "ED";
  std::memcpy(signature_.data(), signature->data() + 10, crypto_sign_BYTES);
  std::memcpy(global_.data(), global->data(), crypto_sign_BYTES);
  // Kept without its label, because the global signature covers only the text after it.
  trusted_comment_ = std::string(lines[2].substr(kTrusted.size()));
  if (prehashed_) {
    hash_ = std::make_unique<HashState>();
    // No key and the largest digest size, 64 bytes, which is plain BLAKE2b-512.
    crypto_generichash_init(&hash_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
  }
}

void MinisignCheck::update(std::string_view piece) {
  if (refusal_) return;
  if (prehashed_) {
    crypto_generichash_update(&hash_->state, reinterpret_cast<const unsigned char*>(piece.data()),
                              piece.size());
  } else {
    // Ed25519 verification takes the message in one piece, so memory use grows with the package
    // here.
    whole_ += piece;
  }
}

// To be called once, after the last piece: finalising the hash uses up its state. The package's
// signature is verified first, then the one over the trusted comment, and both must hold.
std::optional<std::string> MinisignCheck::finish() {
  if (refusal_) return refusal_;
  bool verified = false;
  if (prehashed_) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&hash_->state, digest, sizeof digest);
    verified = crypto_sign_verify_detached(signature_.data(), digest, sizeof digest,
                                           key_.public_key.data()) == 0;
  } else {
    verified = crypto_sign_verify_detached(signature_.data(),
                                           reinterpret_cast<const unsigned char*>(whole_.data()),
                                           whole_.size(), key_.public_key.data()) == 0;
  }
  if (!verified) return "the signature does not match the package";

  // The global signature covers the signature and the trusted comment's text.
  std::string signed_comment(reinterpret_cast<const char*>(signature_.data()), crypto_sign_BYTES);
  // The message is the 64 raw signature bytes followed directly by the comment: a comment of 20
  // bytes makes 84. This ties the comment to this very signature.
  signed_comment += trusted_comment_;
  if (crypto_sign_verify_detached(global_.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key_.public_key.data()) != 0) {
    return "the signature's trusted comment does not match";
  }
  return std::nullopt;
}

// A refused signature file needs no separate test here, since update() then does nothing and
// finish() gives the reason.
std::optional<std::string> check_minisign(const MinisignKey& key, std::string_view signature_text,
                                          std::string_view data) {
  MinisignCheck check(key, signature_text);
  check.update(data);
  return check.finish();
}

}  // namespace karvelo::shell
