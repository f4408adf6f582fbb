// The desktop window under Xvfb: the window "main" maps only once the page has asked for it,
// at 1024 x 700 with a minimum of 700 x 500, shows the page (a screenshot is written to the
// build folder), and a close request ends the process with code 0 and its two lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "support/karvelo_process.h"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "desktop/virtual_display.h"
#include "desktop/x_window.h"

namespace karvelo::testing {
namespace {

bool has_line(const KarveloProcess& process, std::string_view needle) {
  const auto lines = process.lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(needle) != line.npos; });
}

TEST(DesktopWindowTest, ShowsThePageWhenAskedAndClosesCleanly) {
  VirtualDisplay display;
  ASSERT_NE(display.get(), nullptr) << "Xvfb did not start";
  XSetErrorHandler(ignore_x_error);
  KarveloProcess::Options options;
  options.args = {};
  // A GLib critical (a call on a destroyed widget, say) ends the process with a trap.
  options.env = {
      {"DISPLAY", display.name()}, {"GSETTINGS_BACKEND", "memory"}, {"G_DEBUG", "fatal-criticals"}};
  options.wait_for_listening = false;
  KarveloProcess process(options);

  // Until the page asks for it, the window is not on the screen.
  Window window = 0;
  XWindowAttributes attributes{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool asked = has_line(process, "show main");
    window = find_window(display.get(), "Karvelo");
    if (window && XGetWindowAttributes(display.get(), window, &attributes) &&
        attributes.map_state == IsViewable) {
      // The line may still be in transit.
      EXPECT_TRUE(asked || process.wait_for_line_where([](const std::string& line) {
        return line.find("show main") != line.npos;
      })) << "mapped before the page asked";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(window, 0u) << "no window titled Karvelo";
  ASSERT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(attributes.width, 1024);
  EXPECT_EQ(attributes.height, 700);

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display.get(), window, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 700);
  EXPECT_EQ(hints.min_height, 500);

  // Looks at the window until the page has painted it.
  const auto file = std::filesystem::path(KARVELO_SCREENSHOT_DIR) / "desktop-window.png";
  const auto painted_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto look = [&] {
    return screenshot(display.get(), window, attributes.width, attributes.height, file);
  };
  std::size_t colours = 0;
  while ((colours = look()) <= 8u && std::chrono::steady_clock::now() < painted_by) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GT(colours, 8u) << "the window looks blank; see " << file;

  // The close request, as a window manager sends it.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), window, False, NoEventMask, &close);
  XFlush(display.get());
  EXPECT_TRUE(process.wait_for_line("exit"));
  EXPECT_EQ(process.wait_for_exit(kStallWait), 0);
  EXPECT_TRUE(process.printed_in_order("window is closing", "exit"));
  EXPECT_FALSE(has_line(process, "GLib-GObject-WARNING")) << "a call on a destroyed object";
}

}  // namespace
}  // namespace karvelo::testing
