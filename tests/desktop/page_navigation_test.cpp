// The desktop window's navigation rule and the origin that its messages carry to the gate.
#include "shell/desktop/page_navigation.h"

#include <gtest/gtest.h>

#include "shell/access/access_gate.h"
#include "shell/access/access_table.h"

namespace karvelo::shell {
namespace {

TEST(PageNavigation, FramesStayOnTheApplicationsOrigin) {
  struct Case {
    const char* uri;
    bool user_gesture;
    NavigationChoice choice;
  };
  const Case cases[] = {
      {"karvelo://localhost/index.html", false, NavigationChoice::kFollow},
      {"karvelo://localhost/#/chat", true, NavigationChoice::kFollow},
      {"https://example.com/", true, NavigationChoice::kOpenOutside},
      {"HTTP://example.com/", true, NavigationChoice::kOpenOutside},
      {"mailto:someone@example.com", true, NavigationChoice::kOpenOutside},
      {"https://example.com/", false, NavigationChoice::kRefuse},  // a script, not the user
      {"karvelo://localhost.example.com/", true, NavigationChoice::kRefuse},
      {"karvelo://localhost", false, NavigationChoice::kRefuse},
      {"karvelo://other/index.html", false, NavigationChoice::kRefuse},
      {"file:///etc/passwd", true, NavigationChoice::kRefuse},
      {"javascript:alert(1)", true, NavigationChoice::kRefuse},
      {"data:text/html,<b>x</b>", true, NavigationChoice::kRefuse},
      {"about:blank", false, NavigationChoice::kRefuse},
      {"", false, NavigationChoice::kRefuse},
  };
  for (const Case& c : cases) {
    // A failed EXPECT_EQ lets the loop go on, so the trace names the row's address in the failure
    // message.
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(choose_navigation(c.uri, c.user_gesture), c.choice);
  }
}

// A remote page's message carries its own URL, and the table's local-only grants refuse it.
TEST(PageNavigation, TheGateSeesTheOriginOfTheShownPage) {
  FsScopeFolders folders;
  folders.home = "/home/someone";
  folders.app_data = "/home/someone/.local/share/karvelo";
  folders.resource = "/opt/karvelo";
  const AccessGate gate(build_access_table(), folders);
  // Only the origin varies between calls, so a different route can come from nothing but the
  // address.
  const auto check = [&](std::string_view uri) {
    return gate.check(GateRequest{"plugin:event|listen", "main", "main", origin_of_page(uri), {}})
        .route;
  };
  EXPECT_EQ(origin_of_page("karvelo://localhost/index.html").kind, OriginKind::kLocal);
  const RequestOrigin remote = origin_of_page("https://example.com/page");
  EXPECT_EQ(remote.kind, OriginKind::kRemote);
  EXPECT_EQ(remote.url, "https://example.com/page");
  // Any route but refusal passes here; it also shows that the refusal below is not due to the
  // command or the window.
  EXPECT_NE(check("karvelo://localhost/index.html"), GateDecision::Route::kRefused);
  EXPECT_EQ(check("https://example.com/page"), GateDecision::Route::kRefused);
}

}  // namespace
}  // namespace karvelo::shell
