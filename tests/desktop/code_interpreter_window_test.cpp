// The code interpreter in the desktop window, whose web view has no file-system access
// interface: the folder comes from the shell's open dialog (answered by the test's dialog
// script) and lies outside every fs scope, so only the dialog's grant lets the worker reach it.
// An answer's Python block runs in the page's worker on the embedded runtime, reads a file of
// the folder under /mount and writes one back; then two files picked in the open dialog land in
// the folder and are noted in the conversation, and what arrived in the folder between the runs
// is still there. Screenshots of the answered run and of the added files are written to the
// build's screenshot folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/page_script.h"
#include "json/writer.h"
#include "support/karvelo_process.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "desktop/virtual_display.h"
#include "desktop/x_window.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

// The page's side, after the prelude and FOLDER: the mode from local storage (one reload),
// the folder dialog, a stored chat whose answer holds the block, its run, then the file picker.
// Each stage writes the marker ".NAME" into the folder and waits for the test's ".shot-NAME".
constexpr const char* kPageScript = R"js(
(async () => {
  if (localStorage.getItem('currentModel') !== 'Code Interpreter') {
    localStorage.setItem('currentModel', 'Code Interpreter');
    location.reload();
    return;
  }
  const button = (text) => [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes(text));
  const output = () => document.querySelector('.chat-code-output')?.textContent ?? '';
  const stage = async (name, text) => {
    await writeText(FOLDER + '/.' + name, text);
    const shot = { path: FOLDER + '/.shot-' + name };
    for (const end = Date.now() + 30000; Date.now() < end && !(await call('plugin:fs|exists', shot));) await sleep(100);
  };
  try {
    (await until('folder dialog', () => button('选择目录'), 60000)).click();
    await call('create_chat', { form: {
      id: 0, model: 'Code Interpreter', shared: false, marked: false, title: 'Count the rows',
      messages: JSON.stringify([
        { role: 'user', content: 'Count the rows' },
        { role: 'assistant', content: '```python\nrows = open("/mount/data.csv").read().splitlines()\n' +
          'open("/mount/answer.txt", "w").write(str(len(rows)))\nprint("rows:", len(rows))\n6 * 7\n```' },
      ]),
      create_time: 1, update_time: Date.now(), status: 1 } });
    document.querySelector('.chat-history-button').click();
    (await until('history row', () => [...document.querySelectorAll('.chat-history-row')]
      .find((row) => row.textContent.includes('Count the rows'))?.querySelector('.q-item__section--main'), 20000)).click();
    await until('answer', () => document.querySelector('.chat-run-code'), 20000);
    document.querySelector('.chat-history-button').click();
    await sleep(500);
    document.querySelector('.chat-run-code').click();
    await until('answered run', () => output().includes('42'), 110000);
    await stage('run', output());
    document.querySelector('.chat-add-file').click();
    await until('two added files', () => document.querySelectorAll('.chat-entry-user').length === 3, 60000);
    await stage('files', [...document.querySelectorAll('.chat-entry-user')].map((e) => e.textContent.trim()).join('\n'));
  } catch (err) {
    await stage('failed', String(err && err.stack || err));
  }
})();
)js";

struct Box {
  Box() {
    for (const fs::path& dir : {home, tmp, granted, picked}) fs::create_directories(dir);
  }
  TempFolder root{"karvelo-code-window"};
  fs::path home = root.path() / "home";
  fs::path tmp = root.path() / "tmp";
  // Outside HOME, the temporary folder and the application's folders: no fs scope holds them.
  fs::path granted = root.path() / "outside" / "work";
  fs::path picked = root.path() / "outside" / "picked";
};

// Waits until `file` exists; answers its content, or "" after `timeout`.
std::string wait_for_file(const fs::path& file, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(file)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the write may be under way
      return read_file(file);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

TEST(CodeInterpreterWindowTest, RunsAnAnswerInTheWorkerWithTheFolderTheDialogGranted) {
  VirtualDisplay display;
  ASSERT_NE(display.get(), nullptr) << "Xvfb did not start";
  XSetErrorHandler(ignore_x_error);
  Box box;
  std::ofstream(box.granted / "data.csv") << "x,y\n1,2\n3,4\n";
  std::ofstream(box.picked / "a.txt") << "first";
  std::ofstream(box.picked / "b.txt") << "second \xE2\x9C\x93";
  // The folder dialog first, then the file picker with two files.
  std::ofstream(box.root.path() / "dialogs.txt")
      << box.granted.string() << "\n"
      << (box.picked / "a.txt").string() << "\t" << (box.picked / "b.txt").string() << "\n";
  write_page_script(box.root.path() / "page.js",
                    "const FOLDER = " + json::to_json(box.granted.string()) + ";\n" + kPageScript);

  KarveloProcess::Options options;
  options.root = box.root.path();
  options.args = {"--test-dialog-script", (box.root.path() / "dialogs.txt").string(),
                  "--test-page-script", (box.root.path() / "page.js").string()};
  options.env = {{"DISPLAY", display.name()},
                 {"GSETTINGS_BACKEND", "memory"},
                 {"HOME", box.home.string()},
                 {"TMPDIR", box.tmp.string()}};
  options.wait_for_listening = false;
  KarveloProcess process(options);

  const Window window = [&] {
    for (int i = 0; i < 600; ++i) {
      if (const Window found = find_window(display.get(), "Karvelo")) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Window{0};
  }();
  ASSERT_NE(window, 0u) << "no window titled Karvelo";
  const auto shoot = [&](const std::string& name) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), window, &attributes);
    screenshot(display.get(), window, attributes.width, attributes.height,
               fs::path(KARVELO_SCREENSHOT_DIR) / ("desktop-code-interpreter-" + name + ".png"));
    std::ofstream(box.granted / (".shot-" + name)) << "taken";
  };

  // Pyodide compiles its 9 MB of WebAssembly in WebKit for the better part of a minute.
  const std::string run = wait_for_file(box.granted / ".run", std::chrono::seconds(120));
  ASSERT_NE(run, "") << "no answered run; the page said: " << read_file(box.granted / ".failed");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the output painted
  shoot("run");
  EXPECT_NE(run.find("rows: 3"), std::string::npos) << run;
  EXPECT_TRUE(run.ends_with("42")) << run;
  // The run's own file, written back from /mount into the folder.
  EXPECT_EQ(wait_for_file(box.granted / "answer.txt", std::chrono::seconds(10)), "3");

  const std::string files = wait_for_file(box.granted / ".files", std::chrono::seconds(60));
  ASSERT_NE(files, "") << "the files were not added; the page said: "
                       << read_file(box.granted / ".failed");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shoot("files");
  EXPECT_NE(files.find("a.txt"), std::string::npos) << files;
  EXPECT_LT(files.find("a.txt"), files.find("b.txt")) << files;
  EXPECT_EQ(wait_for_file(box.granted / "a.txt", std::chrono::seconds(10)), "first");
  EXPECT_EQ(wait_for_file(box.granted / "b.txt", std::chrono::seconds(10)), "second \xE2\x9C\x93");
  // What arrived in the folder between the runs (the markers) outlives their write-backs.
  EXPECT_EQ(read_file(box.granted / ".run"), run);
  EXPECT_EQ(read_file(box.granted / ".shot-run"), "taken");
  EXPECT_TRUE(
      process.printed_in_order("dialog open folder: no filters", "dialog open files: Files (*)"));
  EXPECT_EQ(process.terminate(), 0);
}

}  // namespace
}  // namespace karvelo::testing
