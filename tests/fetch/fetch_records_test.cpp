// The pure parts of the fetch bridge: the options record, the proxy settings records, the
// request rules (headers, methods, the proxy the settings apply) and the charset of a
// Content-Type value.
#include <gtest/gtest.h>

#include "fetch/fetch_options.h"
#include "fetch/proxy_config.h"
#include "fetch/request_rules.h"
#include "net/http/media_type.h"

namespace karvelo::fetch {
namespace {

// One input for the options reader. The failure is compared with the whole message, position
// included, except for the entries the loop below exempts.
struct ReadCase {
  std::string text;
  std::string failure;  // empty: reads
};

TEST(FetchOptionsTest, ObjectsAndArraysReadOrFailWithTheirCause) {
  const std::vector<ReadCase> cases = {
      {R"({"method":"GET","headers":{},"body":""})", ""},
      {R"(["GET",{},""])", ""},
      {R"({"body":"","x":[1,{"y":null}],"headers":{},"method":"GET"} )", ""},
      {R"({"\u006dethod":"GET","headers":{},"body":""})", ""},
      {R"({"Method":"GET","headers":{},"body":""})", "missing field `method` at line 1 column 39"},
      {R"({"method":"GET"})", "missing field `headers` at line 1 column 16"},
      {R"({"method":"GET","method":"GET","headers":{},"body":""})",
       "duplicate field `method` at line 1 column 24"},
      {R"({"method":"GET","headers":null,"body":""})",
       "invalid type: null, expected a map at line 1 column 30"},
      {R"({"method":"GET","headers":[],"body":""})",
       "invalid type: sequence, expected a map at line 1 column 27"},
      {R"({"method":"GET","headers":{"a":1},"body":""})",
       "invalid type: integer `1`, expected a string at line 1 column 32"},
      {R"({"method":"GET","headers":{},"body":null})",
       "invalid type: null, expected a string at line 1 column 40"},
      {"null", "invalid type: null, expected struct FetchOptions at line 1 column 4"},
      {R"(["GET",{}])",
       "invalid length 2, expected struct FetchOptions with 3 elements at line 1 column 10"},
      {R"(["GET",{},"",1])", "trailing comma or extra element"},
      {R"([{"method":"GET"},{},""])", "invalid type: map, expected a string at line 1 column 2"},
      {R"({"method":"GET","headers":{},"body":""}{})", "trailing characters at line 1 column 40"},
      {"", "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto options = read_fetch_options(c.text);
    if (c.failure.empty()) {
      ASSERT_TRUE(options) << options.error().message();
      // Every input that reads carries the method GET and no headers, so one pair of checks serves
      // them all.
      EXPECT_EQ(options->method, "GET");
      EXPECT_TRUE(options->headers.empty());
    } else {
      ASSERT_FALSE(options);
      // These two entries are labels rather than exact messages: the read must fail, but its
      // wording is left open.
      if (c.failure == "EOF" || c.failure.starts_with("trailing comma")) continue;
      EXPECT_EQ(options.error().message(), c.failure);
    }
  }
}

// Header names are map keys, so a repeat overwrites, unlike a repeated field of the record, which
// fails. Names are compared by case here; `request_headers` is what later folds them to lower
// case.
TEST(FetchOptionsTest, ARepeatedHeaderKeepsItsLaterValueAndCaseMakesTwoEntries) {
  auto options = read_fetch_options(
      R"({"method":"get","headers":{"a":"1","a":"2","Accept":"x","accept":"y"},"body":"b"})");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->headers, (HeaderMap{{"a", "2"}, {"Accept", "x"}, {"accept", "y"}}));
  EXPECT_EQ(options->body, "b");
}

// Pins the difference between absent and empty: `{}` and a null proxy give no proxy,
// `{"proxy":{}}` gives one with every field unset, and an empty server string stays an empty
// string.
TEST(ProxyConfigTest, SettingsReadAsTheirFieldsSay) {
  struct Case {
    std::string text;
    // Without a value the read must fail; an empty `failure` beside it then accepts any message.
    std::optional<Config> config;
    std::string failure;
  };
  ProxyConfig full{true, ProxyProtocol::kHttps, "127.0.0.1", "8080", std::nullopt, std::nullopt};
  // Type errors in the settings name only the kind of value, where the options reader also quotes
  // it ("integer `1`"). Array elements are checked before the length: `[1,2,3,4]` fails on its
  // first element at column 11, while four nulls are valid elements and fail on the length at the
  // closing bracket, column 30.
  const std::vector<Case> cases = {
      {"{}", Config{}, ""},
      {R"({"proxy":null})", Config{}, ""},
      {"[null]", Config{}, ""},
      {R"({"Proxy":{"enabled":1},"other":[[{}]]})", Config{}, ""},
      {R"({"proxy":{}})", Config{ProxyConfig{}}, ""},
      {R"({"proxy":[true,"HTTPS","127.0.0.1","8080",null,null]})", Config{full}, ""},
      {R"({"proxy":{"enabled":true,"protocol":{"HTTPS":null},"server":"127.0.0.1","port":"8080"}})",
       Config{full}, ""},
      {R"({"proxy":{"server":""}})",
       Config{
           ProxyConfig{std::nullopt, std::nullopt, "", std::nullopt, std::nullopt, std::nullopt}},
       ""},
      {R"({"proxy":{"basicAuth":["user",null]}})",
       Config{ProxyConfig{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          BasicAuth{"user", std::nullopt}, std::nullopt}},
       ""},
      {"", std::nullopt, "EOF while parsing a value at line 1 column 0"},
      {"null", std::nullopt, "invalid type: null, expected struct Config at line 1 column 4"},
      {"[]", std::nullopt,
       "invalid length 0, expected struct Config with 1 element at line 1 column 2"},
      {"\xEF\xBB\xBF{}", std::nullopt, ""},
      {R"({"proxy":{"port":8080}})", std::nullopt,
       "invalid type: integer, expected a string at line 1 column 21"},
      {R"({"proxy":{"basicAuth":{"password":12345}}})", std::nullopt,
       "invalid type: integer, expected a string at line 1 column 39"},
      {R"({"proxy":{"enabled":"true"}})", std::nullopt,
       "invalid type: string, expected a boolean at line 1 column 26"},
      {R"({"proxy":{"server":null,"server":"a"}})", std::nullopt,
       "duplicate field `server` at line 1 column 32"},
      {R"({"proxy":5})", std::nullopt,
       "invalid type: integer, expected struct ProxyConfig at line 1 column 10"},
      {R"({"proxy":[1,2,3,4]})", std::nullopt,
       "invalid type: integer, expected a boolean at line 1 column 11"},
      {R"({"proxy":[null,null,null,null]})", std::nullopt,
       "invalid length 4, expected struct ProxyConfig with 6 elements at line 1 column 30"},
      {R"({"proxy":{"protocol":"https"}})", std::nullopt,
       "unknown variant `https`, expected `HTTP` or `HTTPS` at line 1 column 28"},
      {R"({"proxy":{"protocol":{"HTTP":1}}})", std::nullopt,
       "invalid type: integer, expected unit at line 1 column 30"},
      {R"({"proxy":{"basicAuth":["user"]}})", std::nullopt,
       "invalid length 1, expected struct BasicAuth with 2 elements at line 1 column 30"},
      {R"({} x)", std::nullopt, "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = read_config(c.text);
    if (c.config) {
      ASSERT_TRUE(config) << config.error().message();
      EXPECT_EQ(config.value(), *c.config);
    } else {
      ASSERT_FALSE(config);
      // The input with a byte-order mark has to be refused, but its message is not fixed.
      if (!c.failure.empty()) {
        EXPECT_EQ(config.error().message(), c.failure);
      }
    }
  }
}

// An empty value, a tab and non-ASCII bytes are all legal in a value and must pass through
// unchanged; only the name is lowered.
TEST(RequestRulesTest, HeadersAreLoweredCheckedAndKeptOutOfTheClientsOwn) {
  auto set = request_headers({{"X-Token", ""}, {"Accept", "text/plain"}, {"x-name", "Zoë\t1"}});
  ASSERT_TRUE(set);
  // Sorting by name keeps the check independent of the order in which the headers are returned.
  std::sort(set->begin(), set->end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(set.value(), (std::vector<net::HttpHeader>{
                             {"accept", "text/plain"}, {"x-name", "Zoë\t1"}, {"x-token", ""}}));
  // Two map entries that differ only in case become one header after lowering. Which of the two
  // values survives is not checked.
  auto folded = request_headers({{"A", "1"}, {"a", "2"}});
  ASSERT_TRUE(folded);
  ASSERT_EQ(folded->size(), 1u);
  EXPECT_EQ(folded->front().name, "a");

  // Three groups are refused: values with a line feed, NUL or DEL; names that are empty, hold a
  // space or are too long; and names that belong to the client's own handling of the connection,
  // whatever their case. The NUL value needs its explicit length, since the bare literal would end
  // at the NUL and become the valid value "a".
  for (const HeaderMap& refused : std::vector<HeaderMap>{{{"x", "a\nb"}},
                                                         {{"x", std::string("a\0b", 3)}},
                                                         {{"x", "a\x7f"}},
                                                         {{"a b", "1"}},
                                                         {{"", "1"}},
                                                         {{std::string(65536, 'a'), "1"}},
                                                         {{"Host", "h"}},
                                                         {{"content-length", "1"}},
                                                         {{"Transfer-Encoding", "chunked"}},
                                                         {{"connection", "x"}},
                                                         {{"keep-alive", "1"}},
                                                         {{"te", "x"}},
                                                         {{"trailer", "x"}},
                                                         {{"upgrade", "x"}},
                                                         {{"expect", "x"}},
                                                         {{"Proxy-Authorization", "secret"}}}) {
    auto result = request_headers(refused);
    ASSERT_FALSE(result) << refused.begin()->first;
    // A refusal must not repeat the header's value, which may be a credential.
    EXPECT_EQ(result.error().message().find("secret"), std::string::npos);
  }
  // 65535 bytes is the longest name accepted, one less than the refused one above. A double quote
  // is allowed in a header name, though `is_method_token` refuses it in a method.
  EXPECT_TRUE(request_headers({{std::string(65535, 'a'), "1"}, {"\"q\"", "1"}}));
}

// Methods are judged by their characters, not against a list, so `PROPFIND` and the lower-case
// `get` pass. Of the punctuation tried, `#`, `$`, `%`, `&`, quotes and the opening parenthesis are
// refused, as are the empty string and non-ASCII letters.
TEST(RequestRulesTest, MethodsAreTokens) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "CONNECT", "PATCH",
                             "TRACE", "get", "PROPFIND", "a!*+-.^_`|~9"}) {
    EXPECT_TRUE(is_method_token(method)) << method;
  }
  for (const char* method : {"", "GE T", "A&B", "A#", "A$", "A%", "A'", "A\"", "A(", "É"}) {
    EXPECT_FALSE(is_method_token(method)) << method;
  }
}

TEST(RequestRulesTest, TheSettingsApplyAProxyOnlyWhenEnabledAndComplete) {
  // Takes the record by value, so each variation below can be passed in without changing the one
  // it was made from.
  const auto with = [](ProxyConfig proxy) { return settings_proxy(Config{std::move(proxy)}); };
  ProxyConfig base{true, ProxyProtocol::kHttps, "10.0.0.1", "3128", std::nullopt, std::nullopt};
  auto applied = with(base);
  ASSERT_TRUE(applied);
  // The address is put together from protocol, server and port; the protocol becomes the
  // lower-case scheme.
  EXPECT_EQ(applied->url, "https://10.0.0.1:3128");
  EXPECT_FALSE(applied->username);
  EXPECT_TRUE(applied->no_proxy.empty());

  // Server and port have the same optional string type, so one loop over member pointers can unset
  // each in turn. The protocol has another type and gets its own check further down.
  for (auto drop : {&ProxyConfig::server, &ProxyConfig::port}) {
    ProxyConfig missing = base;
    missing.*drop = std::nullopt;
    EXPECT_FALSE(with(missing));
  }
  ProxyConfig off = base;
  off.enabled = false;
  EXPECT_FALSE(with(off));
  // An unset `enabled` counts as off, not as a default of on.
  off.enabled = std::nullopt;
  EXPECT_FALSE(with(off));
  ProxyConfig no_protocol = base;
  no_protocol.protocol = std::nullopt;
  EXPECT_FALSE(with(no_protocol));
  EXPECT_FALSE(settings_proxy(Config{}));

  ProxyConfig auth = base;
  auth.protocol = ProxyProtocol::kHttp;
  // A user name without a password still applies, and the password is then the empty string.
  auth.basic_auth = BasicAuth{"user", std::nullopt};
  // The list is split at commas, trimmed of spaces and tabs, and stripped of empty pieces: the
  // four pieces here leave three entries, and the leading dot of `.example.com` is kept.
  auth.no_proxy = " localhost , 10.0.0.0/8,,\t.example.com ";
  applied = with(auth);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->url, "http://10.0.0.1:3128");
  EXPECT_EQ(applied->username, "user");
  EXPECT_EQ(applied->password, "");
  EXPECT_EQ(applied->no_proxy,
            (std::vector<std::string>{"localhost", "10.0.0.0/8", ".example.com"}));
  // An empty user name drops the credentials even though a password is set, but the proxy itself
  // still applies.
  auth.basic_auth = BasicAuth{"", "secret"};
  EXPECT_FALSE(with(auth)->username);
}

// The first `charset` parameter wins, so `gbk` followed by `utf-8` gives `gbk`. Names match in any
// case, and a quoted value loses its quotes and backslashes: `"a\"b"` becomes `a"b`. A type
// without a valid subtype gives no charset even when the parameter is well formed, and neither
// does an empty value or one with a control or non-ASCII byte.
TEST(MediaTypeTest, TheCharsetParameterIsFoundAsTheMimeRulesSay) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"text/html; charset=utf-8", "utf-8"},
      {"text/html;CHARSET=\"windows-1252\"", "windows-1252"},
      {"text/html; charset=\"a\\\"b\"; x=1", "a\"b"},
      {"text/html; charset= latin1 ", "latin1"},
      {"text/html; x=1; charset=gbk; charset=utf-8", "gbk"},
      {"text/html; charset=", std::nullopt},
      {"text/html", std::nullopt},
      {"text; charset=utf-8", std::nullopt},
      {"text/ht ml; charset=utf-8", std::nullopt},
      {"text/html; charset=gb\xE9", std::nullopt},
      {"text/html; charset=utf-8\x01", std::nullopt},
      {"\ttext/html\t;\tcharset=koi8-r", "koi8-r"},
  };
  for (const auto& [value, charset] : cases) {
    EXPECT_EQ(net::content_type_charset(value), charset) << value;
  }
}

// Parameters and surrounding blanks are cut off before lowering. A value without a slash, or with
// a space or non-ASCII byte inside the subtype, has no essence at all rather than a partial one.
TEST(MediaTypeTest, TheEssenceIsTheTypeAndSubtypeInLowerCase) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Text/HTML; charset=utf-8", "text/html"},
      {" text/html\t;", "text/html"},
      {"application/xhtml+xml", "application/xhtml+xml"},
      {"text", std::nullopt},
      {"text/ht ml", std::nullopt},
      {"text/h\xE9ml", std::nullopt},
  };
  for (const auto& [value, essence] : cases) {
    EXPECT_EQ(net::content_type_essence(value), essence) << value;
  }
}

}  // namespace
}  // namespace karvelo::fetch
