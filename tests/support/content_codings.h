// Bodies in HTTP's content codings, for servers that send them: "gzip" and "deflate" (the zlib
// format, or raw with window_bits -15) made with zlib, "br" with the Brotli encoder
// (headless/brotli_stream.h), "zstd" with libzstd. A test that includes this links ZLIB::ZLIB,
// libbrotlienc and libzstd.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <string_view>

#include "headless/brotli_stream.h"

namespace karvelo::testing {

// `bytes` in the zlib format (window_bits 15) or, with 16 added, in gzip's.
inline std::string zlib_compressed(std::string_view bytes, int window_bits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string gzip(std::string_view bytes) { return zlib_compressed(bytes, 15 + 16); }
inline std::string deflate_coded(std::string_view bytes) { return zlib_compressed(bytes, 15); }

inline std::string zstd_coded(std::string_view bytes) {
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  return out;
}

}  // namespace karvelo::testing
