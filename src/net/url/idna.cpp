// Domain to ASCII through ICU's UTS #46; see idna.h.
#include "net/url/idna.h"

#include <unicode/uidna.h>

#include <memory>

#include "text/ascii_case.h"

namespace karvelo::net {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaPtr = std::unique_ptr<UIDNA, IdnaCloser>;

const UIDNA* uts46() {
  // Built on first use; the language makes concurrent first callers wait. A failed open is kept as
  // null, and domain_to_ascii then refuses each domain that needs ICU.
  static const IdnaPtr idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    IdnaPtr made(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                     UIDNA_NONTRANSITIONAL_TO_ASCII |
                                     UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                 &status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return idna.get();
}

// Errors that the URL Standard leaves unchecked (CheckHyphens and VerifyDnsLength false).
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ASCII with no label starting "xn--": UTS #46 only lowers its letters.
bool is_plain_ascii(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return false;
    if (domain[i] == '.') label_start = i + 1;
    // True at the fourth character of a label, when all of the prefix has been seen: in "a.xn--b"
    // the label starts at 2 and the test fires at 5. Such a label must go through ICU, which
    // checks its Punycode.
    if (i == label_start + 3 && text::ascii_lower(domain[label_start]) == 'x' &&
        text::ascii_lower(domain[label_start + 1]) == 'n' && domain[label_start + 2] == '-' &&
        domain[label_start + 3] == '-') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // The common case needs no ICU object, so it works even if that could not be opened.
  if (is_plain_ascii(domain)) {
    std::string out = text::ascii_lowered(domain);
    if (out.empty()) return std::nullopt;
    return out;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  while (true) {
    // Fresh on each pass, because ICU functions return at once when handed a status that already
    // holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // ICU answers an overflow with the length it needs, so the next pass has room. This must come
    // before the U_FAILURE test, which counts an overflow as a failure too.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    // The status tells of a failed call, info.errors of faults in the domain itself. A length of 0
    // arises when the mapping drops every character, as for a lone soft hyphen.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || length == 0) {
      return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

}  // namespace karvelo::net
