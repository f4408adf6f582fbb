// libFuzzer target of the JSON reader: the differential check against nlohmann-json, and the
// stream decoder's agreement with whole-text decoding, on every input. Built by run_fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/differential.h"
#include "json/utf8.h"

namespace {

namespace json = karvelo::json;

// Decoding in two pieces, split where the first byte says, gives what one piece gives.
bool stream_decoder_agrees(std::string_view data) {
  const std::size_t split =
      data.empty() ? 0 : static_cast<unsigned char>(data[0]) % (data.size() + 1);
  json::Utf8StreamDecoder pieces;
  std::string out = pieces.decode(data.substr(0, split));
  out += pieces.decode(data.substr(split));
  out += pieces.finish();
  return out == json::repair_utf8(data) && !json::find_utf8_fault(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const std::string difference = karvelo::json_test::differential_check(data);
  if (!difference.empty()) {
    std::fprintf(stderr, "differential check failed: %s\n", difference.c_str());
    std::abort();
  }
  if (!stream_decoder_agrees(data)) {
    std::fprintf(stderr, "stream decoder disagrees with whole-text decoding\n");
    std::abort();
  }
  return 0;
}
