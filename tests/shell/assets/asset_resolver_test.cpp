// Request paths against the fixture store: keys, fallbacks, content types and the 500 when the
// document itself is missing.
#include "shell/assets/asset_resolver.h"

#include <gtest/gtest.h>

#include "shell/assets/asset_content_type.h"
#include "shell/assets/asset_fixture.h"
#include "shell/assets/asset_hash.h"

namespace karvelo::shell {
namespace {

// Follows a request from its URI to the answer: the origin is cut off, the target is turned into a
// store key, fallbacks are tried, and a content type is chosen from the bytes or the extension.
// Most resolver cases run over the fixture table built into the test. Two tests use a table made
// by hand or an empty one to reach entries that do not decompress and the 500 answer. The content
// type functions are also tested on their own, since the resolver rows reach only some of their
// branches.
struct ResolveCase {
  std::string_view target;
  std::string_view key;
  std::string_view content_type;
};

// The key in the answer names the entry that was really served, so it shows which fallback was
// taken: "/docs" ends at "/docs/index.html", "/models" at "/index.html". In "caf%E9.txt" the
// decoded byte is not valid UTF-8, and the document is served instead.
TEST(AssetResolver, ResolvesRequestPaths) {
  const AssetResolver resolver{AssetStore(fixture::fixture_asset_table())};
  const ResolveCase cases[] = {
      // The document, with query and fragment ignored.
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index.html?lang=ja#/models", "/index.html", "text/html"},
      {"/#/models", "/index.html", "text/html"},
      {"/?a=b", "/index.html", "text/html"},
      {"/splashscreen.html", "/splashscreen.html", "text/html"},
      // Fallbacks: + ".html", + "/index.html", then the document.
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/docs//", "/docs/index.html", "text/html"},
      {"/assets/", "/index.html", "text/html"},
      {"/models", "/index.html", "text/html"},
      {"/INDEX.HTML", "/index.html", "text/html"},
      // A missing script is served the document, recognised as HTML before its extension.
      {"/assets/missing.js", "/index.html", "text/html"},
      // ".svg" skips the sniffing: the document under an ".svg" path is an SVG.
      {"/assets/missing.svg", "/index.html", "image/svg+xml"},
      {"/assets/karvelo.23b83d9d.svg", "/assets/karvelo.23b83d9d.svg", "image/svg+xml"},
      // Percent-decoding, separators and "." components.
      {"/assets/ChatPage%2E2bd13dc9%2Ejs", "/assets/ChatPage.2bd13dc9.js", "text/javascript"},
      {"/assets/with%20space.txt", "/assets/with space.txt", "text/plain"},
      {"/assets/caf%C3%A9.txt", "/assets/café.txt", "text/plain"},
      {"/assets/caf%E9.txt", "/index.html", "text/html"},
      {"/assets\\index.1a2b3c4d.js", "/assets/index.1a2b3c4d.js", "text/javascript"},
      {"/./assets//./index.1a2b3c4d.js", "/assets/index.1a2b3c4d.js", "text/javascript"},
      {"/assets/index.1a2b3c4d.js/", "/assets/index.1a2b3c4d.js", "text/javascript"},
      {"/assets/index.1a2b3c4d.js?v=2", "/assets/index.1a2b3c4d.js", "text/javascript"},
      {"/webworker.js", "/webworker.js", "text/javascript"},
      // Content types from the leading bytes.
      {"/assets/KFOmCnqEu92Fr1Mu4mxM.f2abf7fb.woff", "/assets/KFOmCnqEu92Fr1Mu4mxM.f2abf7fb.woff",
       "application/font-woff"},
      {"/assets/flUhRq6tzZclQEJ-Vdg-IuiaDsNa.fd84f88b.woff2",
       "/assets/flUhRq6tzZclQEJ-Vdg-IuiaDsNa.fd84f88b.woff2", "application/font-woff"},
      {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"/icons/favicon-16x16.png", "/icons/favicon-16x16.png", "image/png"},
      {"/bin/start.sh", "/bin/start.sh", "text/x-shellscript"},
      // Content types from the extension, a byte-order mark not counting as a type.
      {"/assets/index.5e6f7a8b.css", "/assets/index.5e6f7a8b.css", "text/css"},
      {"/data/manifest.json", "/data/manifest.json", "application/json"},
      {"/notes/readme.txt", "/notes/readme.txt", "text/plain"},
      {"/notes/bom.css", "/notes/bom.css", "text/css"},
      {"/empty.txt", "/empty.txt", "text/plain"},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.target);
    const AssetResponse r = resolver.resolve(c.target);
    // An unknown path is no error as long as the document can be served, so "/assets/missing.js"
    // also expects 200.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.content_type, c.content_type);
  }
}

TEST(AssetResolver, RepairsHtmlToUtf8) {
  const AssetResolver resolver{AssetStore(fixture::fixture_asset_table())};
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. A hex escape takes every hex
  // digit that follows it, so the blank after the last BD also ends the escape.
  EXPECT_EQ(resolver.resolve("/legacy.html").body,
            "<!DOCTYPE html>\n<p>caf\xEF\xBF\xBD \xEF\xBF\xBD ok</p>\n");
}

TEST(AssetResolver, TargetOfUri) {
  constexpr std::string_view kOrigin = "karvelo://localhost";
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"karvelo://localhost/assets/x.js?v=1", "/assets/x.js?v=1"},
      {"karvelo://localhost", ""},
      {"karvelo://localhost/", "/"},
      {"karvelo://localhost?x#y", "?x#y"},
      {"karvelo://localhost.evil/x", ""},
      {"karvelo://localhost:8080/x", ""},
      {"http://localhost/x", ""},
      {"", ""},
  };
  for (const auto& [uri, target] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(AssetResolver::target_of_uri(uri, kOrigin), target);
  }
}

// A table by hand over `entries`, with one bucket and as many slots as entries.
struct HandTable {
  std::vector<AssetEntry> entries;
  // One bucket means one displacement for all keys; the constructor replaces the 0 with the seed
  // that worked.
  std::vector<uint32_t> displacements{0};
  std::vector<uint32_t> slots;
  AssetTable table;

  // Tries seeds from 1 upwards until each key falls into a slot of its own. With two entries,
  // hashes 6 and 9 give slots 0 and 1 and end the search, while 4 and 8 both give slot 0 and call
  // for the next seed. The list must hold at least one entry and no key twice, since the loop ends
  // only once slots has been filled.
  explicit HandTable(std::vector<AssetEntry> list) : entries(std::move(list)) {
    for (uint32_t seed = 1; slots.empty(); ++seed) {
      // Made afresh for each seed, so that no position from a failed try is left behind.
      std::vector<uint32_t> candidate(entries.size(), kNoAssetEntry);
      bool distinct = true;
      for (uint32_t i = 0; i < entries.size() && distinct; ++i) {
        uint32_t& slot = candidate[asset_hash(entries[i].key, seed) % entries.size()];
        // The slot must be tested before it is written. After a clash the write still happens, but
        // the loop stops and the candidate is dropped.
        distinct = slot == kNoAssetEntry;
        slot = i;
      }
      // Slots and seed are stored together, because the positions hold only for the seed that
      // produced them.
      if (distinct) {
        slots = std::move(candidate);
        displacements[0] = seed;
      }
    }
    // Comes last, when the slots and the displacement have their final values.
    table = AssetTable{entries, displacements, slots, {}};
  }
};

TEST(AssetResolver, AnEntryThatDoesNotDecompressFallsThrough) {
  // The store is a temporary that ends with this statement, so the reference relies on find()
  // pointing into the fixture table and not into the store. The fixture has to contain
  // "/about.html", as the result is dereferenced at once.
  const AssetEntry& about = *AssetStore(fixture::fixture_asset_table()).find("/about.html");
  // The document is present in this table but its bytes are no Brotli stream, while "/about.html"
  // borrows good bytes from the fixture.
  HandTable hand(
      {{"/index.html", "not Brotli", 10}, {"/about.html", about.compressed, about.size}});
  const AssetResolver resolver{AssetStore(hand.table)};

  // No entry is named "/about", so ".html" is added and found before the broken document is ever
  // needed.
  const AssetResponse found = resolver.resolve("/about");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.key, "/about.html");

  // The document itself does not decompress: the request fails.
  const AssetResponse missing = resolver.resolve("/models?x=1");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.content_type, "text/plain");
  // The message names the requested path without its leading slash and query, not "/index.html",
  // the last entry tried.
  EXPECT_EQ(missing.body, "asset not found: models");
  EXPECT_EQ(missing.key, "");
}

// An empty table has neither entries nor slots, so the lookup has to cope with sizes of zero. The
// root path is reported as "index.html" because it stands for the document.
TEST(AssetResolver, AStoreWithoutTheDocumentAnswers500) {
  const AssetTable empty{};
  // The braces matter: with parentheses the line would declare a function taking an AssetStore
  // parameter called "empty".
  const AssetResolver resolver{AssetStore(empty)};
  const AssetResponse r = resolver.resolve("/");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_EQ(r.body, "asset not found: index.html");
}

// An empty result means that the bytes settle nothing. A RIFF file is told by the form name at
// byte 8, so WEBP and WAVE are known and AVI is not. A tag needs its end as well: "<html" and
// "<htmlx>" both stay undecided.
TEST(ContentType, Signatures) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of each literal; without it a body such as "\0asm" would end at
  // its first zero byte. The mp4 row is split in two because the "f" of "ftyp" would otherwise be
  // read as a further digit of \x18.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\x89PNG\r\n\x1A\n...."sv, "image/png"},
      {"\xFF\xD8\xFF\xE0"sv, "image/jpeg"},
      {"GIF89a"sv, "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "sv, "audio/x-wav"},
      {"RIFF\x10\0\0\0AVI LIST"sv, ""},
      {"\0\0\1\0\1\0"sv, "image/vnd.microsoft.icon"},
      {"wOFF\0\1\0\0"sv, "application/font-woff"},
      {"wOF2\0\1\0\0"sv, "application/font-woff"},
      {"\0\0\0\x18"
       "ftypmp42"sv,
       "video/mp4"},
      {"\0asm\1\0\0\0"sv, "application/wasm"},
      {"PK\x03\x04"sv, "application/zip"},
      {"<?xml version=\"1.0\"?>"sv, "text/xml"},
      {"#!/bin/sh\n"sv, "text/x-shellscript"},
      {"\xEF\xBB\xBFhello"sv, "text/plain"},
      // The HTML patterns: any case, after white space, ended by a blank or ">".
      {"<!DOCTYPE html>"sv, "text/html"},
      {"<!doctype HTML >"sv, "text/html"},
      {" \t\r\n<html>"sv, "text/html"},
      {"<p>text</p>"sv, "text/html"},
      {"<!-- note -->"sv, "text/html"},
      {"<Script>"sv, "text/html"},
      {"<html"sv, ""},
      {"<htmlx>"sv, ""},
      {"<pre>"sv, ""},
      {"console.log('<html>')"sv, ""},
      {""sv, ""},
  };
  for (const auto& [body, type] : cases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(sniff_content_type(body), type);
  }
}

// Extensions are compared with case, so "a.JS" is not a script, and whatever is not listed, or has
// no extension, becomes text/html. That includes "a.png", which is normally recognised by its
// leading bytes instead.
TEST(ContentType, Extensions) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.JS", "text/html"},
      {"a.png", "text/html"},
      {"a.tar.gz", "text/html"},
      {"noextension", "text/html"},
      {"dir.d/file", "text/html"},
      {"", "text/html"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(extension_content_type(path), type);
  }
  // Sniffing wins over the extension, except for ".svg" and for plain text.
  EXPECT_EQ(asset_content_type("<html>", "a.js"), "text/html");
  EXPECT_EQ(asset_content_type("<?xml?>", "a.svg"), "image/svg+xml");
  // Only the lower-case ".svg" skips the sniffing, so here the XML signature decides.
  EXPECT_EQ(asset_content_type("<?xml?>", "a.SVG"), "text/xml");
  // The byte-order mark alone sniffs as text/plain, which gives way to the extension.
  EXPECT_EQ(asset_content_type("\xEF\xBB\xBF{}", "a.json"), "application/json");
}

}  // namespace
}  // namespace karvelo::shell
