// The chat page in the desktop window on a virtual X display, driven by the page script
// chat_window_probe.js and by real pointer input (xdotool): mounted in the code interpreter's
// mode while the window is still hidden and without width, the history drawer takes the full
// window's layout once the folder request is turned down (it covers no window button, and
// one click opens it beside the conversation); a wheel over the model menu scrolls the menu
// alone, neither the page under the title bar nor the footer moving. Pictures of both states
// in both themes go to the build's screenshot folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/page_script.h"
#include "support/karvelo_process.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "desktop/virtual_display.h"
#include "desktop/x_window.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1024;
constexpr int kHeight = 700;

// Waits up to `budget` for the probe's report of `step` and answers its text; empty if none
// came. A report names the probe's failure instead when it has one.
std::string wait_for_report(const fs::path& base, const std::string& step,
                            std::chrono::seconds budget = std::chrono::seconds(60)) {
  const fs::path file = base.string() + "." + step + ".json";
  const fs::path failed = base.string() + ".failed.json";
  const auto deadline = std::chrono::steady_clock::now() + budget;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(failed)) {
      ADD_FAILURE() << "the probe failed: " << read_file(failed);
      return {};
    }
    if (fs::exists(file)) {
      // The write may still be under way when the file appears.
      std::string text;
      for (int attempt = 0; attempt < 100 && (text = read_file(file)).empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "no report " << step;
  return {};
}

TEST(ChatWindowTest, HistoryDrawerAndModelMenuInTheWindow) {
  VirtualDisplay display;
  ASSERT_NE(display.get(), nullptr) << "Xvfb did not start";
  XSetErrorHandler(ignore_x_error);
  TempFolder folder{"karvelo-chat-window"};
  fs::create_directories(folder.path() / "home");
  const fs::path base = folder.path() / "home" / "probe";
  std::ofstream(folder.path() / "dialogs.txt") << base.string() << "\n";
  write_page_script(folder.path() / "page.js", read_file(KARVELO_CHAT_WINDOW_PROBE));

  KarveloProcess::Options options;
  options.root = folder.path();
  options.args = {"--test-dialog-script", (folder.path() / "dialogs.txt").string(),
                  "--test-page-script", (folder.path() / "page.js").string()};
  options.env = {{"DISPLAY", display.name()},
                 {"GSETTINGS_BACKEND", "memory"},
                 {"HOME", (folder.path() / "home").string()}};
  options.wait_for_listening = false;
  KarveloProcess process(options);

  const fs::path pictures(KARVELO_SCREENSHOT_DIR);
  Window window = 0;
  const auto shoot = [&](const std::string& step, const std::string& name) {
    if (wait_for_report(base, step).empty()) return;
    if (window == 0) window = find_window(display.get(), "Karvelo");
    ASSERT_NE(window, 0u) << "no window titled Karvelo";
    screenshot(display.get(), window, kWidth, kHeight, pictures / name);
  };

  // The drawer once the request is gone: in the window's own layout, no window button
  // covered, and open beside the conversation after one click.
  EXPECT_EQ(wait_for_report(base, "mounted"),
            R"({"overlay":false,"windowButtons":[true,true,true],)"
            R"("opened":{"overlay":false,"closeReachable":true}})");
  shoot("shot-history-dark", "desktop-chat-history-dark.png");
  shoot("shot-history-light", "desktop-chat-history-light.png");

  // A real wheel over the middle of the menu.
  const std::string centre = wait_for_report(base, "menu");
  int x = 0;
  int y = 0;
  ASSERT_EQ(std::sscanf(centre.c_str(), "\"%d %d\"", &x, &y), 2) << centre;
  int left = 0;
  int top = 0;
  Window child = 0;
  XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &left, &top,
                        &child);
  const std::string wheel = "DISPLAY=" + display.name() + " " + KARVELO_XDOTOOL + " mousemove " +
                            std::to_string(left + x) + " " + std::to_string(top + y) +
                            " click --repeat 25 --delay 30 5";
  ASSERT_EQ(std::system(wheel.c_str()), 0) << wheel;

  shoot("shot-menu-dark", "desktop-chat-model-menu-dark.png");
  shoot("shot-menu-light", "desktop-chat-model-menu-light.png");
  EXPECT_EQ(wait_for_report(base, "wheeled"),
            R"({"pageScroll":0,"headerTop":0,"footerGap":0,"windowButtons":[true,true,true]})");
  EXPECT_EQ(process.terminate(), 0);
}

}  // namespace
}  // namespace karvelo::testing
