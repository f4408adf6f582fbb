// Percent-decoding; see asset_text.h.
#include "shell/assets/asset_text.h"

#include "json/utf8.h"
#include "text/percent_decode.h"

namespace karvelo::shell {

// Decodes all escapes before repairing, so a character spread over several, such as "%C3%A9",
// arrives whole.
std::string percent_decode_lossy(std::string_view text) {
  return json::repair_utf8(text::percent_decode(text));
}

}  // namespace karvelo::shell
