// crawl_url in the test process against a loopback server: which charset decodes a page (a
// byte-order mark, the Content-Type's charset, an HTML page's own meta declaration, UTF-8) and
// a body that the server compressed unasked.
#include "fetch/crawl.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "support/content_codings.h"
#include "support/http_test_server.h"

namespace karvelo::testing {
namespace {

// 日本語 in UTF-8, Shift_JIS and EUC-JP; 中文 in UTF-8 and GBK.
constexpr std::string_view kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
constexpr std::string_view kShiftJis = "\x93\xFA\x96\x7B\x8C\xEA";
constexpr std::string_view kEucJp = "\xC6\xFC\xCB\xDC\xB8\xEC";
constexpr std::string_view kChinese = "\xE4\xB8\xAD\xE6\x96\x87";
constexpr std::string_view kGbk = "\xD6\xD0\xCE\xC4";

struct Page {
  std::vector<std::string> headers;
  std::string body;
};

TEST(CrawlTest, APageIsDecodedByItsMarkupsCharsetWhenTheHeaderNamesNone) {
  const std::string sjis_page = R"(<html><head><meta charset="Shift_JIS"></head><body>)" +
                                std::string(kShiftJis) + "</body></html>";
  const std::map<std::string, Page> pages = {
      {"/meta", {{"Content-Type: text/html"}, sjis_page}},
      {"/equiv",
       {{},
        R"(<meta http-equiv="Content-Type" content="text/html; charset=EUC-JP">)" +
            std::string(kEucJp)}},
      {"/gbk",
       {{"Content-Type: text/html"}, "<!-- x --><meta charset=gb2312>" + std::string(kGbk)}},
      {"/latin", {{"Content-Type: TEXT/HTML"}, "<meta charset='iso-8859-1'>caf\xE9 \x80"}},
      // A charset the header names decides, and so does a byte-order mark over both.
      {"/header", {{"Content-Type: text/html; charset=windows-1252"}, sjis_page}},
      {"/bom",
       {{"Content-Type: text/html"}, "\xEF\xBB\xBF<meta charset=gbk>" + std::string(kChinese)}},
      // A label the standard does not know names no charset; a page that is no HTML is not
      // read for one.
      {"/unknown", {{"Content-Type: text/html; charset=klingon"}, sjis_page}},
      {"/plain", {{"Content-Type: text/plain"}, "<meta charset=gbk>" + std::string(kGbk)}},
      // Compressed unasked: decoded before anything is read.
      {"/gzip", {{"Content-Type: text/html", "Content-Encoding: gzip"}, gzip(sjis_page)}},
      {"/br", {{"Content-Type: text/html", "Content-Encoding: br"}, brotli(sjis_page)}},
  };
  HttpTestServer server([&](const RecordedRequest& request) {
    const auto found = pages.find(request.target);
    if (found == pages.end()) return whole_answer(404, "");
    return whole_answer(200, found->second.body, found->second.headers);
  });
  const std::string japanese_page = R"(<html><head><meta charset="Shift_JIS"></head><body>)" +
                                    std::string(kJapanese) + "</body></html>";
  const struct {
    const char* target;
    std::string text;
  } cases[] = {
      {"/meta", japanese_page},
      {"/equiv", R"(<meta http-equiv="Content-Type" content="text/html; charset=EUC-JP">)" +
                     std::string(kJapanese)},
      {"/gbk", "<!-- x --><meta charset=gb2312>" + std::string(kChinese)},
      {"/latin", "<meta charset='iso-8859-1'>caf\xC3\xA9 \xE2\x82\xAC"},
      {"/header", R"(<html><head><meta charset="Shift_JIS"></head><body>)"
                  "\xE2\x80\x9C\xC3\xBA\xE2\x80\x93{\xC5\x92\xC3\xAA</body></html>"},
      {"/bom", "<meta charset=gbk>" + std::string(kChinese)},
      {"/unknown", japanese_page},
      {"/plain", "<meta charset=gbk>\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"/gzip", japanese_page},
      {"/br", japanese_page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(fetch::crawl_url(server.base_url() + c.target), c.text);
  }
  const auto sent = server.requests().back();
  EXPECT_EQ(sent.header("accept-encoding"), "deflate, gzip, br, zstd");
}

// A page on the loopback address is fetched directly while the system names a proxy.
TEST(CrawlTest, ALoopbackPageIsNeverFetchedThroughTheProxy) {
  HttpTestServer proxy([](const RecordedRequest&) { return whole_answer(200, "via proxy"); });
  HttpTestServer page([](const RecordedRequest&) { return whole_answer(200, "the page"); });
  setenv("http_proxy", proxy.base_url().c_str(), 1);
  const std::string text = fetch::crawl_url(page.base_url() + "/");
  unsetenv("http_proxy");
  EXPECT_EQ(text, "the page");
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace karvelo::testing
