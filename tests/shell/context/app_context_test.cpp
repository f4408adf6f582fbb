// The compiled-in application context: identity, the window "main", the updater settings, the
// package information, the icon, and the page files it embeds.
#include "shell/context/app_context.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "shell/settings/app_context_settings.h"

namespace karvelo::shell {
namespace {

// Pins the values compiled into the application context, so that a change to the configuration,
// version, icon, page files or access table has to be made here too. Each test builds a fresh
// context and examines one part of it. This helper serves the updater test, which decodes twice:
// first the whole key file, then the key line inside it. EVP_DecodeBlock counts padding as decoded
// zero bytes, so they are cut off by the number of "=" signs: "YQ==" decodes to 3 bytes and keeps
// 1. Text that does not decode gives an empty string, which the callers' checks then reject.
std::string base64_decode(std::string_view text) {
  std::string out(3 * text.size() / 4, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n) - (text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0));
  return out;
}

TEST(ApplicationContext, IdentityAndWindow) {
  const ApplicationContext ctx = build_application_context();
  EXPECT_EQ(ctx.config.product_name, "Karvelo");
  EXPECT_EQ(ctx.config.version, settings::kVersion);
  EXPECT_EQ(ctx.config.identifier, "com.pembralic.karvelo");
  // Stops the test before windows[0] is read from an empty list.
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const WindowConfig& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Karvelo");
  EXPECT_EQ(w.width, 1024);
  EXPECT_EQ(w.height, 700);
  EXPECT_EQ(w.min_width, 700);
  EXPECT_EQ(w.min_height, 500);
  // One expectation covers all four: a maximum size or a fixed position set on any of them fails
  // it.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_TRUE(w.center);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.use_https_scheme);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top);
}

TEST(ApplicationContext, UpdaterSettings) {
  const UpdaterSettings u = build_application_context().config.updater;
  ASSERT_EQ(u.endpoints.size(), 1u);
  EXPECT_TRUE(u.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(u.endpoints[0].ends_with("/latest.json"));
  EXPECT_EQ(u.endpoints[0].find('/', 8), u.endpoints[0].size() - 12);  // at the host's root
  EXPECT_EQ(u.windows_install_mode, "passive");
  // The Base64 text of a two-line public-key file: a comment, then the key.
  ASSERT_EQ(u.pubkey.size(), 152u);
  const std::string file = base64_decode(u.pubkey);
  ASSERT_TRUE(file.starts_with("untrusted comment: "));
  const size_t line_end = file.find('\n');
  ASSERT_NE(line_end, std::string::npos);
  const std::string key = file.substr(line_end + 1);
  ASSERT_TRUE(key.ends_with("\n"));
  // The first newline in the rest of the file is also its last character, so exactly one line
  // follows the comment.
  EXPECT_EQ(key.find('\n'), key.size() - 1);
  // The newline is dropped before decoding because it would not be part of the Base64 text. The 42
  // bytes are 2 for "Ed", 8 for the id and 32 for the key.
  EXPECT_EQ(base64_decode(key.substr(0, key.size() - 1)).size(), 42u);  // "Ed", id, 32-byte key
}

TEST(ApplicationContext, PackageInformation) {
  const PackageInfo p = build_application_context().package;
  EXPECT_EQ(p.name, "Karvelo");
  EXPECT_EQ(p.package_name, "Karvelo");
  // A version setting that did not parse would give an empty optional and fail here; the next line
  // checks that the numbers turn back into the same text.
  EXPECT_EQ(p.version, parse_semantic_version(settings::kVersion));
  EXPECT_EQ(to_string(p.version), settings::kVersion);
  EXPECT_EQ(p.authors, "you");
}

// A zero on its own is a valid part, but a leading zero is not. Also refused are too few or too
// many parts, an empty part, letters, a suffix, a leading space and a number too large for 64
// bits.
TEST(ParseSemanticVersion, ReadsOnlyThreeNumbers) {
  EXPECT_EQ(parse_semantic_version("1.0.13"), (SemanticVersion{1, 0, 13}));
  EXPECT_EQ(parse_semantic_version("0.10.0"), (SemanticVersion{0, 10, 0}));
  for (std::string_view text : {"", "1", "1.0", "1.0.13.1", "01.0.13", "1.00.1", "1..3", "1.0.x",
                                "1.0.13-beta", " 1.0.13", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_semantic_version(text).has_value());
  }
}

TEST(ApplicationContext, DefaultIcon) {
  const WindowIcon icon = build_application_context().default_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 * 32 pixels of 4 bytes each. The size is asserted first because the lookups below index the
  // buffer unchecked.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Rows follow one another from the top, so pixel (16, 16) starts at byte (16 * 32 + 16) * 4 =
  // 2112; its fourth byte is the alpha.
  const auto pixel = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y)[3], 0);
  int blue = 0, white = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t* p = pixel(x, y);
      // Partly transparent pixels are left out, so the two counts take only fully opaque ones.
      if (p[3] != 255) continue;
      // Each comparison adds 0 or 1. The bounds on the counts are loose, so the drawing may change
      // a little without failing the test.
      blue += p[2] > 200 && p[0] < 60;
      white += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  }
  EXPECT_GT(blue, 100);
  EXPECT_GT(white, 300);
  EXPECT_EQ(pixel(16, 16)[3], 255);
}

// The page files of the build (the real page, or the fixture before it exists): every entry
// decompresses to its size and every script hash is that of its ".js" file.
TEST(ApplicationContext, EmbedsThePage) {
  const AssetStore store = build_application_context().assets;
  ASSERT_NE(store.find("/index.html"), nullptr);
  std::vector<std::string> hashes;
  for (const AssetEntry& entry : store.entries()) {
    SCOPED_TRACE(entry.key);
    const auto bytes = decompress_asset(entry);
    ASSERT_TRUE(bytes.has_value());
    // The address is compared, not just the key: if two entries shared a key, the lookup could
    // return only one of them and the other would fail here.
    EXPECT_EQ(store.find(entry.key), &entry);
    if (!entry.key.ends_with(".js")) continue;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes->data(), bytes->size(), digest, &length, EVP_sha256(), nullptr);
    std::string base64(44, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                    static_cast<int>(length));
    hashes.push_back("'sha256-" + base64 + "'");
  }
  // The hashes were gathered in the order of the entries, so the store must list its own in that
  // same order.
  const auto stored = store.script_hashes();
  EXPECT_EQ(std::vector<std::string>(stored.begin(), stored.end()), hashes);
}

TEST(ApplicationContext, CarriesTheAccessTable) {
  const AccessTable& table = build_application_context().access;
  // The exact count makes any command added to or removed from the table fail until this number is
  // changed with it.
  EXPECT_EQ(table.allowed.size(), 132u);
  EXPECT_TRUE(table.allowed.contains("plugin:window|show"));
}

}  // namespace
}  // namespace karvelo::shell
