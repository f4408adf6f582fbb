// The chat page in the desktop window on a virtual X display, driven by the page script
// chat_window_probe.js and by real pointer input (xdotool): mounted in the code interpreter's
// mode while the window is still hidden and without width, the history drawer takes the full
// window's layout once the folder request is turned down (it covers no window button, and
// one click opens it beside the conversation); a wheel over the model menu scrolls the menu
// alone, neither the page under the title bar nor the footer moving. Then, with generated models
// and real keys (chat_window_actions_probe.js): a flowchart that keeps its labels when it is
// drawn again (a second answer, a reopened chat, another chat), a failed turn's Retry and Edit,
// a sequence diagram drawn in one theme and shown in the other, chosen on the Settings page, the
// open chat deleted and then stored by its next turn, and the history rows and the model menu by
// keyboard. Then (chat_window_keys_probe.js) at 800×600 a table wider than the answer scrolls
// to its last column under the real wheel, Tab reaches it and a wide formula and the Right key
// scrolls each, Escape closes the drawer and the dialogs, and after a
// model pick the next key lands in the question field. Pictures of each state go to the build's
// screenshot folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/page_script.h"
#include "llama/installed_fixture.h"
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

// Where a probe's reports go: the path the save dialog answers in the window under `folder`.
fs::path probe_base(const TempFolder& folder) { return folder.path() / "home" / "probe"; }

// A karvelo in the window on `display`, its data under `folder`, whose page script is the
// probe `probe`; its save dialog answers probe_base(folder).
KarveloProcess::Options probe_options(const VirtualDisplay& display, const TempFolder& folder,
                                      const char* probe) {
  fs::create_directories(folder.path() / "home");
  std::ofstream(folder.path() / "dialogs.txt") << probe_base(folder).string() << "\n";
  write_page_script(folder.path() / "page.js", read_file(probe));
  KarveloProcess::Options options;
  options.root = folder.path();
  options.args = {"--test-dialog-script", (folder.path() / "dialogs.txt").string(),
                  "--test-page-script", (folder.path() / "page.js").string()};
  options.env = {{"DISPLAY", display.name()},
                 {"GSETTINGS_BACKEND", "memory"},
                 {"HOME", (folder.path() / "home").string()}};
  options.wait_for_listening = false;
  return options;
}

// The text of the field `name` of a flat JSON object whose texts hold no quotes; empty if none.
std::string text_field(const std::string& json, const std::string& name) {
  const std::string start = "\"" + name + "\":\"";
  const auto at = json.find(start);
  if (at == std::string::npos) return {};
  const auto from = at + start.size();
  return json.substr(from, json.find('"', from) - from);
}

// A virtual display, and the folder of the karvelo that a test starts in the window on it.
class ChatWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(display.get(), nullptr) << "Xvfb did not start";
    XSetErrorHandler(ignore_x_error);
  }

  // Does what the probe asks for, one act after another, until it ends: a real key, a picture
  // of the window, a new window size, or the real horizontal wheel at a point of the page.
  void follow_acts() {
    const auto xdotool = [&](const std::string& arguments) {
      const std::string command =
          "DISPLAY=" + display.name() + " " + KARVELO_XDOTOOL + " " + arguments;
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    };
    int width = kWidth;
    int height = kHeight;
    for (int n = 1;; ++n) {
      const std::string act =
          wait_for_report(base, "act-" + std::to_string(n), std::chrono::seconds(120));
      if (act.empty() || act.find("\"end\"") != std::string::npos) break;
      if (window == 0) window = find_window(display.get(), "Karvelo");
      ASSERT_NE(window, 0u) << "no window titled Karvelo";
      const std::string id = std::to_string(window);
      if (const std::string key = text_field(act, "key"); !key.empty()) {
        xdotool("windowfocus --sync " + id + " key --clearmodifiers " + key);
      } else if (const std::string shot = text_field(act, "shot"); !shot.empty()) {
        screenshot(display.get(), window, width, height,
                   pictures / ("desktop-chat-" + shot + ".png"));
        picture_taken(shot);
      } else if (const std::string size = text_field(act, "size"); !size.empty()) {
        ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &width, &height), 2) << act;
        xdotool("windowsize --sync " + id + " " + size);
      } else if (const std::string at = text_field(act, "wheel"); !at.empty()) {
        // Button 7 turns the wheel to the right.
        xdotool("mousemove --window " + id + " " + at + " click --repeat 10 --delay 30 7");
      } else {
        ADD_FAILURE() << "an act the test does not know: " << act;
        break;
      }
    }
  }

  // Lets the probe go on past its picture `name`.
  void picture_taken(const std::string& name) const {
    std::ofstream(base.string() + ".taken-" + name) << "taken";
  }

  VirtualDisplay display;
  TempFolder folder{"karvelo-chat-window"};
  const fs::path base = probe_base(folder);
  const fs::path pictures{KARVELO_SCREENSHOT_DIR};
  Window window = 0;  // found once the window shows
};

TEST_F(ChatWindowTest, HistoryDrawerAndModelMenuInTheWindow) {
  KarveloProcess process(probe_options(display, folder, KARVELO_CHAT_WINDOW_PROBE));

  const auto shoot = [&](const std::string& step, const std::string& name) {
    if (wait_for_report(base, step).empty()) return;
    if (window == 0) window = find_window(display.get(), "Karvelo");
    ASSERT_NE(window, 0u) << "no window titled Karvelo";
    screenshot(display.get(), window, kWidth, kHeight, pictures / name);
    picture_taken(step);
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

// The answer of the model "custom:diagram", one piece per token: a flowchart, then a line.
const std::vector<std::string> kDiagramAnswer = {
    "```mermaid\n",           "graph TD;\n", "A[Start here] --> B{Decide};\n",
    "B --> C[Bold label];\n", "```\n",       "After the diagram."};

tools::FixtureModelSpec diagram_model() {
  tools::FixtureModelSpec spec = llama::testing::fixture_spec({});
  spec.words = kDiagramAnswer;
  spec.default_next = kDiagramAnswer.front();
  for (std::size_t i = 0; i + 1 < kDiagramAnswer.size(); ++i) {
    spec.next[kDiagramAnswer[i]] = kDiagramAnswer[i + 1];
  }
  spec.next[kDiagramAnswer.back()] = "</s>";
  return spec;
}

TEST_F(ChatWindowTest, DiagramsAFailedTurnADeletedChatAndTheKeyboardInTheWindow) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Its many generated turns and key presses in the window take several times longer under a
  // sanitizer than the page's waits allow; the first test runs the window under it.
  GTEST_SKIP() << "the page journey runs in the release build";
#endif
  // Installed before the start, so that the menu lists both.
  const fs::path models = folder.path() / "data-home" / "com.pembralic.karvelo" / "models";
  llama::testing::install_fixture(models, "diagram", diagram_model());
  llama::testing::install_fixture(models, "gone", llama::testing::fixture_spec({}));
  fs::remove(models / "custom" / "gone" / "model.gguf");
  KarveloProcess process(probe_options(display, folder, KARVELO_CHAT_WINDOW_ACTIONS_PROBE));

  follow_acts();

  const std::string labels = R"(["Bold label|Decide|Start here","Bold label|Decide|Start here"])";
  EXPECT_EQ(wait_for_report(base, "streamed"), labels) << "drawn twice while streaming";
  EXPECT_EQ(wait_for_report(base, "reopened"), labels) << "reopened by Enter on its row";
  EXPECT_EQ(wait_for_report(base, "other-chat"), R"(["Bold label|Decide|Start here"])")
      << "another chat with the same source, opened by Space on its row";
  EXPECT_EQ(wait_for_report(base, "theme"), "[false,true,false]")
      << "a sequence diagram drawn in light, shown in dark, then in light again, the theme "
         "chosen on the Settings page";
  EXPECT_EQ(wait_for_report(base, "menu"),
            R"({"steps":["Return: entry 1, 1","Down: entry 2, 1","Up: entry 1, 1","Up: Custom, 1",)"
            R"("Down: entry 1, 1","Right: tag 1, 2","Left: entry 1, 1","Return: tag 1, 2",)"
            R"("Escape: entry 1, 1","space: tag 1, 2","Left: entry 1, 1"],"tabLeaves":true,)"
            R"("chosen":"custom:gone"})");
  EXPECT_EQ(wait_for_report(base, "retry-edit"),
            R"({"retry":true,"edit":true,"questionsAfterRetry":1,"input":"Will this work?",)"
            R"("emptied":true,"focused":true,"typed":"Will this work?!"})");
  EXPECT_EQ(wait_for_report(base, "deleted"),
            R"({"screen":2,"stored":["Kept after its deletion","And after that?"]})");
  EXPECT_EQ(process.terminate(), 0);
}

TEST_F(ChatWindowTest, WideTableEscapeAndTheFocusAfterAPickInTheWindow) {
  const fs::path models = folder.path() / "data-home" / "com.pembralic.karvelo" / "models";
  llama::testing::install_fixture(models, "keys", llama::testing::fixture_spec({}));
  llama::testing::install_fixture(models, "other", llama::testing::fixture_spec({}));
  KarveloProcess process(probe_options(display, folder, KARVELO_CHAT_WINDOW_KEYS_PROBE));
  follow_acts();
  EXPECT_EQ(text_field(wait_for_report(base, "keys"), "error"), "");
  EXPECT_EQ(wait_for_report(base, "keys"),
            R"({"lastColumnAtFirst":false,"lastColumnWheeled":true,"formulaWider":true,)"
            R"("tableByTab":true,"names":["Table","Formula"],"drawer":true,)"
            R"("exportDialog":true,"newPromptDialog":true,"typed":"x"})");
  EXPECT_EQ(process.terminate(), 0);
}

}  // namespace
}  // namespace karvelo::testing
