// Page files for tests that build a page of their own: bytes as one complete Brotli stream, as
// the embedder stores them.
#pragma once

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace karvelo::testing {

inline std::string brotli(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

}  // namespace karvelo::testing
