// The form-urlencoded byte serializer; see form_urlencoded.h.
#include "net/url/form_urlencoded.h"

#include "net/url/percent_encode.h"

namespace karvelo::net {

std::string form_urlencode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  percent_encode_append(out, bytes, EncodeSet::kFormUrlencoded, /*space_as_plus=*/true);
  return out;
}

}  // namespace karvelo::net
