// Digests; see digest.h.
#include "commands/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace karvelo::commands {
namespace {

struct MdContextFree {
  // Lets unique_ptr free the context on every way out, including the throw below.
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string digest_hex(const EVP_MD* type, std::string_view bytes) {
  std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The steps run in order and stop at the first failure, so the digest is read only after all
  // succeeded.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), type, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    throw std::runtime_error("digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, two digits per byte: 0xA7 becomes "a7", and MD5's 16 bytes become 32
    // digits.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace

std::string md5_hex(std::string_view bytes) { return digest_hex(EVP_md5(), bytes); }
std::string sha256_hex(std::string_view bytes) { return digest_hex(EVP_sha256(), bytes); }

}  // namespace karvelo::commands
