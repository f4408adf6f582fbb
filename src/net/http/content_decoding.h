// Undoing the content codings of a response body as its bytes arrive: gzip (and x-gzip),
// deflate (the zlib format, or raw deflate as some servers send it), br and zstd, several in
// the order the Content-Encoding header lists them, "identity" passed over. Unlike libcurl's
// decoder it knows where each coded stream ends: bytes after that end, and a body that stops
// before it, fail with a text that says so. One object belongs to one transfer and one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::net {

// The bytes a decoder hands on, in blocks of at most kDecodedBlockBytes; answers false to stop.
using DecodedSink = std::function<bool(std::string_view block)>;

inline constexpr std::size_t kDecodedBlockBytes = 64 * 1024;

class ContentDecoding {
 public:
  class Stage;

  // The decoding of a body whose Content-Encoding header reads `codings`; fails (an empty
  // object and `error` set to the reason) for a coding it cannot undo.
  static ContentDecoding for_codings(std::string_view codings, std::string& error);

  ContentDecoding();
  ~ContentDecoding();
  ContentDecoding(ContentDecoding&&) noexcept;
  ContentDecoding& operator=(ContentDecoding&&) noexcept;

  // Whether the body comes as it is (no coding, or only "identity").
  bool is_identity() const { return stages_.empty(); }

  // Decodes the next coded bytes, handing what they give to `sink`. Answers "" or the reason
  // the body cannot be decoded; a sink that answers false ends the call with "" and stopped().
  std::string feed(std::string_view coded, const DecodedSink& sink);

  // After the last byte: "" when the body was empty or every coded stream reached its end,
  // else the reason ("the body ends before the end of its gzip coding").
  std::string finish() const;

  bool stopped() const { return stopped_; }

 private:
  std::vector<std::unique_ptr<Stage>> stages_;  // in decoding order: the outermost coding first
  bool any_byte_ = false;
  bool stopped_ = false;
};

}  // namespace karvelo::net
