// The embedded store against the folder it was built from: keys, bytes, script hashes, lookups
// of absent keys and entries that do not decompress.
#include "shell/assets/asset_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "json/utf8.h"
#include "shell/assets/asset_fixture.h"
#include "shell/assets/asset_hash.h"
#include "shell/assets/asset_resolver.h"
#include "shell/assets/asset_text.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

// Compares the embedded asset store with files read from disk while the tests run. The helpers
// build the expected side, a map from key to bytes and the quoted hash of a script, and the tests
// hold it against what a store over the fixture table lists, finds and decompresses. Further tests
// take keys and entries that must be refused. A file that cannot be opened reads as an empty
// string, so it would surface as a byte mismatch with any stored content.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file of the fixture folder by key, as the embedder names them.
std::map<std::string, std::string> fixture_files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(fixture::kFixturePageDir)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/";
    // The generic form uses forward slashes on every platform, so a file app.js in the subfolder
    // assets gets the key "/assets/app.js".
    key += entry.path().lexically_relative(fixture::kFixturePageDir).generic_string();
    files[key] = read_file(entry.path());
  }
  return files;
}

std::string sha256_script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 turns each started group of 3 bytes into 4 characters: 32 digest bytes give 4 * 11 =
  // 44. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
  std::string base64(4 * ((length + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                  static_cast<int>(length));
  return "'sha256-" + base64 + "'";
}

TEST(AssetStore, EveryFixtureFileRoundTripsByteIdentical) {
  const AssetStore store(fixture::fixture_asset_table());
  const AssetResolver resolver(store);
  const auto files = fixture_files();
  // Guards against a nearly empty folder, with which the loops below would pass while checking
  // next to nothing.
  ASSERT_GE(files.size(), 20u);

  std::set<std::string> keys;
  for (const AssetEntry& entry : store.entries()) keys.insert(std::string(entry.key));
  std::set<std::string> expected_keys;
  for (const auto& [key, bytes] : files) expected_keys.insert(key);
  // Equality of the sets catches a file missing from the table as well as an entry with no file
  // behind it.
  EXPECT_EQ(keys, expected_keys);

  for (const auto& [key, bytes] : files) {
    SCOPED_TRACE(key);
    const auto stored = store.get(key);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, bytes);
    // Served through the resolver under its own path: HTML repaired to UTF-8, all else as is.
    const AssetResponse response = resolver.resolve(key);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.key, key);
    // Only HTML with a UTF-8 fault may differ from its file; a faulty text file under another
    // extension must come back untouched.
    const bool repaired = key.ends_with(".html") && json::find_utf8_fault(bytes).has_value();
    EXPECT_EQ(response.body, repaired ? json::repair_utf8(bytes) : bytes);
  }
}

TEST(AssetStore, CompressesTheFixture) {
  const AssetStore store(fixture::fixture_asset_table());
  const AssetEntry* index = store.find("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_LT(index->compressed.size(), index->size);
}

TEST(AssetStore, ScriptHashesFollowTheWalkOfTheFolder) {
  const AssetStore store(fixture::fixture_asset_table());
  std::vector<std::string> expected;
  // The comparison below is of vectors, so the order of the hashes counts, not just their
  // presence.
  for (const auto& [key, bytes] : fixture_files()) {  // sorted by key, as the build walks
    if (key.ends_with(".js")) expected.push_back(sha256_script_hash(bytes));
  }
  ASSERT_EQ(expected.size(), 3u);
  const auto hashes = store.script_hashes();
  EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected);
  // The opening quote and "sha256-" take 8 characters, the Base64 text 44 and the closing quote 1,
  // which makes 53.
  for (const auto& h : expected) EXPECT_EQ(h.size(), 53u);
}

// Near misses of real keys: no leading slash, other case, a cut extension, an extra slash at
// either end, and folder names. None may be normalized into a match here.
TEST(AssetStore, FindsOnlyExactKeys) {
  const AssetStore store(fixture::fixture_asset_table());
  for (std::string_view key : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/index.html/",
                               "//index.html", "/assets", "/assets/"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store.find(key), nullptr);
    EXPECT_FALSE(store.get(key).has_value());
  }
  // Length 12 takes in the NUL after the 11 characters of the key, so a lookup that stopped at the
  // NUL would wrongly match.
  EXPECT_EQ(store.find(std::string_view("/index.html\0", 12)), nullptr);
  EXPECT_NE(store.find("/assets/café.txt"), nullptr);
}

TEST(AssetStore, AnEmptyTableFindsNothing) {
  const AssetTable empty{};
  EXPECT_EQ(AssetStore(empty).find("/index.html"), nullptr);
}

TEST(DecompressAsset, RefusesDataThatIsNotTheStatedStream) {
  // The temporary store ends with this statement, so the reference relies on entries that outlive
  // the store.
  const AssetEntry& about = *AssetStore(fixture::fixture_asset_table()).find("/about.html");
  // The untouched entry must decompress first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(decompress_asset(about).has_value());
  // Each case changes one field of the good entry, the data or the stated size, so a refusal can
  // be put down to that change alone.
  struct Case {
    const char* name;
    AssetEntry entry;
  } cases[] = {
      {"size too small", {about.key, about.compressed, about.size - 1}},
      {"size too large", {about.key, about.compressed, about.size + 1}},
      {"stream cut short",
       {about.key, about.compressed.substr(0, about.compressed.size() - 2), about.size}},
      {"not Brotli", {about.key, "this is not a Brotli stream", about.size}},
      {"no data", {about.key, "", about.size}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decompress_asset(c.entry).has_value());
  }
}

}  // namespace
}  // namespace karvelo::shell
