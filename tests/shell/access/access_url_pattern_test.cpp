// Strict URL splitting and the http scope's URL patterns.
#include "shell/access/access_url_pattern.h"

#include <gtest/gtest.h>

namespace karvelo::shell {
namespace {

// Checks how a URL is split into scheme, host, port and path, and how compiled patterns judge
// whole URLs. The splitter normalises what has one clear reading and returns nothing for the rest.
// The pattern tests expect the same strictness: a URL of doubtful form does not match, and a
// pattern with unknown syntax does not compile.
TEST(ParseScopeUrl, SplitsPlainUrls) {
  struct Case {
    std::string_view url;
    std::string_view scheme, host, port, path;
  } cases[] = {
      {"http://localhost:11434/api/chat", "http", "localhost", "11434", "/api/chat"},
      {"HTTP://LocalHost", "http", "localhost", "", "/"},
      {"https://h:443/x?q=1#f", "https", "h", "", "/x"},
      {"http://h:0080/", "http", "h", "", "/"},
      {"http://h:/", "http", "h", "", "/"},
      {"http://u:p@h/x", "http", "h", "", "/x"},
      {"https://static.example.com@evil.com/", "https", "evil.com", "", "/"},
      {"http://[::1]:8080/x", "http", "[::1]", "8080", "/x"},
      {"http://h?x", "http", "h", "", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto parts = parse_scope_url(c.url);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->port, c.port);
    EXPECT_EQ(parts->path, c.path);
  }
}

TEST(ParseScopeUrl, RefusesWhatItCannotSettle) {
  for (std::string_view url : {
           "ftp://h/",
           "file:///etc/passwd",
           "javascript:alert(1)",
           "http://",
           "http:///x",
           "http://h:99999/",
           "http://h:8x/",
           "http://h:-1/",
           "http://h/a b",
           " http://h/",
           "http://h\\@evil.com/",
           "http://%68/",
           "http://h\xC3\xA9/",
           "http://h/./x",
           "http://h/a/../b",
           "http://h/a/%2E%2e/b",
           "http://h/a/.%2E",
           "http://h/\t/",
       }) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(parse_scope_url(url).has_value());
  }
}

// A pattern without a port admits only the default one: ":443" passes for https, ":8443" does not.
// With "*" as port, a URL that names none matches too. The path is compared whole and without its
// query, so "/api/chat" takes "/api/chat?stream=1" but not "/api/chats".
TEST(UrlPattern, Matches) {
  struct Case {
    std::string_view pattern, url;
    bool matches;
  } cases[] = {
      {"http://*:*/*", "http://localhost:11434/api/chat", true},
      {"http://*:*/*", "http://example.com/", true},
      {"http://*:*/*", "https://example.com/", false},
      {"http://*:*/api/chat", "http://h:1/api/chat", true},
      {"http://*:*/api/chat", "http://h/api/chat?stream=1", true},
      {"http://*:*/api/chat", "http://h/api/chats", false},
      {"http://*:*/api/chat", "http://h/api/chat/x", false},
      {"https://static.example.com/*", "https://static.example.com/a/b", true},
      {"https://static.example.com/*", "https://STATIC.example.com", true},
      {"https://static.example.com/*", "https://static.example.com:443/x", true},
      {"https://static.example.com/*", "https://static.example.com:8443/x", false},
      {"https://static.example.com/*", "http://static.example.com/x", false},
      {"https://static.example.com/*", "https://static.example.com.evil.com/", false},
      {"https://static.example.com/*", "https://x.static.example.com/", false},
      {"https://static.example.com/*", "https://evil.com/static.example.com/", false},
      {"https://static.example.com/*", "https://static.example.com@evil.com/", false},
      {"https://static.example.com/*", "https://static.example.com\\@evil.com/", false},
      {"https://static.example.com/*", "https://static.example.com/../x", false},
      {"http://h:8080/*", "http://h:8080/", true},
      {"http://h:8080/*", "http://h/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.url));
    const auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern.has_value());
    EXPECT_EQ(pattern->matches(c.url), c.matches);
  }
}

TEST(UrlPattern, RefusesSyntaxItDoesNotKnow) {
  for (std::string_view p : {"http://h", "h/x", "http:///x", "http://:id/", "http://h/(a)",
                             "http://h/x?q", "http://h/{a}", "http://h:x/", "http://u@h/"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(UrlPattern::compile(p).has_value());
  }
}

}  // namespace
}  // namespace karvelo::shell
