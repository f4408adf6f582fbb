// The URL parser against Node's own URL on a table of addresses (url_oracle.mjs), and the
// failure texts and form encoding that Node does not show.
#include "net/url/url.h"

#include <gtest/gtest.h>

#include "net/oracle_records.h"
#include "net/url/form_urlencoded.h"

namespace karvelo::net {
namespace {

std::string shown(const std::optional<std::string>& part) {
  return part ? *part : std::string(1, '\0');
}

TEST(UrlOracle, ParsesAndSerializesAsNodeDoes) {
  const auto records = testing::run_oracle(KARVELO_NET_TESTS "/url_oracle.mjs", 12);
  ASSERT_GT(records.size(), 250u);
  for (const testing::OracleRecord& expected : records) {
    const std::string& input = expected[0];
    const std::string& base_text = expected[1];
    SCOPED_TRACE("input \"" + input + "\" base \"" + base_text + "\"");
    std::optional<Url> base;
    if (!base_text.empty()) {
      NetResult<Url> parsed_base = parse_url(base_text);
      ASSERT_TRUE(parsed_base.ok()) << parsed_base.error().message();
      base = std::move(parsed_base).value();
    }
    const NetResult<Url> url = parse_url(input, base ? &*base : nullptr);
    if (expected[2] == "0") {
      EXPECT_FALSE(url.ok()) << url->href();
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.error().message();
    EXPECT_EQ(url->href(), expected[3]);
    EXPECT_EQ(url->scheme(), expected[4]);
    EXPECT_EQ(url->username(), expected[5]);
    EXPECT_EQ(url->password(), expected[6]);
    EXPECT_EQ(url->host(), expected[7]);
    EXPECT_EQ(url->port() ? std::to_string(*url->port()) : "", expected[8]);
    EXPECT_EQ(url->path(), expected[9]);
    EXPECT_EQ(shown(url->query()), expected[10]);
    EXPECT_EQ(shown(url->fragment()), expected[11]);
  }
}

TEST(Url, FailuresCarryTheirTexts) {
  const struct {
    const char* input;
    const char* base;
    const char* message;
  } kCases[] = {
      {"", nullptr, "relative URL without a base"},
      {"/a", nullptr, "relative URL without a base"},
      {"b", "mailto:x", "relative URL with a cannot-be-a-base base"},
      {"http://", nullptr, "empty host"},
      {"http://user@/", nullptr, "empty host"},
      {"http://:80/", nullptr, "empty host"},
      {"http://h:65536/", nullptr, "invalid port number"},
      {"http://h:8a/", nullptr, "invalid port number"},
      {"http://1.2.3.256/", nullptr, "invalid IPv4 address"},
      {"http://0x100000000/", nullptr, "invalid IPv4 address"},
      {"http://[1::2::3]/", nullptr, "invalid IPv6 address"},
      {"http://[::1/", nullptr, "invalid IPv6 address"},
      {"http://a b/", nullptr, "invalid domain character"},
      {"http://a%25b/", nullptr, "invalid domain character"},
      {"sc://a<b/", nullptr, "invalid domain character"},
      {"http://xn--a.com/", nullptr, "invalid international domain name"},
      {"http://\xef\xbf\xbd/", nullptr, "invalid international domain name"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.input);
    std::optional<Url> base;
    if (test.base != nullptr) base = parse_url(test.base).value();
    const NetResult<Url> url = parse_url(test.input, base ? &*base : nullptr);
    ASSERT_FALSE(url.ok()) << url->href();
    EXPECT_EQ(url.error().message(), test.message);
  }
}

TEST(Url, AnswersTheHostKindAndAddress) {
  const Url v4 = parse_url("http://0x7f.1:8080/").value();
  EXPECT_EQ(v4.host_kind(), Url::HostKind::kIpv4);
  EXPECT_EQ(v4.host_address(), IpAddress::v4(0x7F000001));
  EXPECT_EQ(v4.port_or_default(), 8080);
  const Url v6 = parse_url("https://[::1]/").value();
  EXPECT_EQ(v6.host_kind(), Url::HostKind::kIpv6);
  EXPECT_EQ(v6.host_address()->to_string(), "::1");
  EXPECT_EQ(v6.port_or_default(), 443);
  const Url domain = parse_url("http://Example.COM/").value();
  EXPECT_EQ(domain.host_kind(), Url::HostKind::kDomain);
  EXPECT_FALSE(domain.host_address());
  EXPECT_EQ(parse_url("sc:x").value().host_kind(), Url::HostKind::kNone);
  EXPECT_EQ(parse_url("file:///x").value().host_kind(), Url::HostKind::kEmpty);
  EXPECT_EQ(parse_url("sc://a%20b/").value().host_kind(), Url::HostKind::kOpaque);
}

TEST(Url, OriginAndTextsForRequestsAndLogs) {
  const Url url = parse_url("https://user:secret@Host:8443/a/../b?q=1#frag").value();
  EXPECT_EQ(url.origin(), "https://host:8443");
  EXPECT_EQ(url.href_without_credentials(), "https://host:8443/b?q=1#frag");
  EXPECT_EQ(url.path_and_query(), "/b?q=1");
  EXPECT_EQ(parse_url("http://h").value().path_and_query(), "/");
  EXPECT_EQ(parse_url("file:///x").value().origin(), "null");
  EXPECT_EQ(parse_url("sc://h/x").value().origin(), "null");
}

// A repository id inserted into a hub address as the page sent it.
TEST(Url, NormalisesAnInsertedRepositoryId) {
  EXPECT_EQ(parse_url("https://hub.test/api/models/owner\\..\\..\\name")->href(),
            "https://hub.test/api/name");
  EXPECT_EQ(parse_url("https://hub.test/api/models/ow\tner/na\nme x")->href(),
            "https://hub.test/api/models/owner/name%20x");
  EXPECT_EQ(parse_url("https://hub.test/api/models/a/b?x#y/repo/files")->query(), "x");
}

TEST(FormUrlencode, SerializesBytes) {
  const struct {
    std::string_view input;
    std::string_view encoded;
  } kCases[] = {
      {"llama 3", "llama+3"},
      {"a/b~c", "a%2Fb%7Ec"},
      {"Q4_K-M.*", "Q4_K-M.*"},
      {"", ""},
      {"\xe4\xb8\xad", "%E4%B8%AD"},
      {"!'()+&=%#?", "%21%27%28%29%2B%26%3D%25%23%3F"},
      {std::string_view("\0\x7f\xff", 3), "%00%7F%FF"},
      {"AZaz09", "AZaz09"},
  };
  for (const auto& test : kCases) EXPECT_EQ(form_urlencode(test.input), test.encoded);
}

}  // namespace
}  // namespace karvelo::net
