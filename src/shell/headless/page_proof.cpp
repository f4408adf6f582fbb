// What a request shows of the page; see page_proof.h.
#include "shell/headless/page_proof.h"

#include <openssl/crypto.h>

namespace karvelo::shell {
namespace {

// Whether a value equal to `secret` follows some `key` in `head`.
bool shows(std::string_view head, std::string_view key, std::string_view secret) {
  if (secret.empty()) return false;
  for (auto at = head.find(key); at != std::string_view::npos; at = head.find(key, at + 1)) {
    if (same_secret(head.substr(at + key.size(), secret.size()), secret)) return true;
  }
  return false;
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

PageProof proof_in(std::string_view head, const PageSecrets& secrets) {
  return shows(head, "token=", secrets.token) ? PageProof::kToken : PageProof::kNone;
}

}  // namespace karvelo::shell
