// A page file's served copy: the bytes the resolver would serve, for small files and for those
// that take huge pages, and nothing for data that does not decompress.
#include "shell/headless/page_file_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "brotli_stream.h"
#include "shell/assets/asset_fixture.h"
#include "shell/assets/asset_resolver.h"

namespace karvelo::shell {
namespace {

TEST(PageFileBytes, HoldsWhatTheResolverServes) {
  // The fixture holds an HTML file that is not UTF-8, which is served repaired.
  const AssetStore store(fixture::fixture_asset_table());
  for (const AssetEntry& entry : store.entries()) {
    SCOPED_TRACE(entry.key);
    const auto copy = PageFileBytes::of(entry);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->view(), *AssetResolver::body_of(entry));
  }
}

TEST(PageFileBytes, ALargeFileLiesOnHugePageBounds) {
  // Not a whole number of huge pages, and little that compresses.
  std::string bytes((5u << 20) + 123, '\0');
  std::mt19937 random(7);
  for (char& byte : bytes) byte = static_cast<char>(random() % 7);
  const std::string compressed = testing::brotli(bytes);
  const AssetEntry entry{"/large.bin", compressed, bytes.size()};
  const auto copy = PageFileBytes::of(entry);
  ASSERT_TRUE(copy.has_value());
  EXPECT_TRUE(copy->view() == bytes) << "bytes differ";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy->view().data()) % (2u << 20), 0u);

  for (const AssetEntry& broken : {AssetEntry{entry.key, compressed, bytes.size() - 1},
                                   AssetEntry{entry.key, compressed, bytes.size() + 1},
                                   AssetEntry{entry.key, "not Brotli", bytes.size()}}) {
    EXPECT_FALSE(PageFileBytes::of(broken).has_value());
  }
}

}  // namespace
}  // namespace karvelo::shell
