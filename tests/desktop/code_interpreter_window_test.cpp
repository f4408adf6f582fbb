// The code interpreter in the desktop window, whose web view has no file-system access
// interface: the folder comes from the shell's open dialog (answered by the test's dialog
// script) and lies outside every fs scope, so only the dialog's grant lets the worker reach it.
// An answer's Python block runs in the page's worker on the embedded runtime, reads a file of
// the folder under /mount and writes one back; then two files picked in the open dialog land in
// the folder and are noted in the conversation, and what arrived in the folder between the runs
// is still there; a third file, larger than one range of the shell's reads and writes, lands
// whole; a fourth, cancelled while it is written to the folder, lands neither in the folder nor
// in the conversation. A chat opened after a run shows none of the run's output. A second journey:
// what another program saves into the folder during a run outlives the run's write-back, a
// write-back that fails fails its run, and a runaway run is stopped: the loop itself ends, its
// worker's thread waiting again, and the next run answers. Screenshots are written to the build's
// screenshot folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/page_script.h"
#include "json/declared_form.h"
#include "json/parse.h"
#include "json/writer.h"
#include "support/karvelo_process.h"
#include "support/process_threads.h"
#include "support/stall_wait.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "desktop/virtual_display.h"
#include "desktop/x_window.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

// The page's side, after the prelude and FOLDER, inside one async function: the mode from local
// storage (one reload, the interface in English), and its waits. Each stage of a journey waits for
// the page to come to rest, writes the marker ".NAME" into the folder and waits for the test's
// ".shot-NAME" (a stage the test never lets pass fails the journey).
constexpr const char* kPagePrelude = R"js(
  if (localStorage.getItem('currentModel') !== 'Code Interpreter') {
    localStorage.setItem('currentModel', 'Code Interpreter');
    localStorage.setItem('lang', 'en-US');
    location.reload();
    return;
  }
  const button = (text) => [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes(text));
  const logged = [];
  const log = console.log;
  console.log = (...parts) => {
    logged.push(parts.join(' '));
    log(...parts);
  };
  const output = () => document.querySelector('.chat-code-output')?.textContent ?? '';
  // Code for a run that prints "waiting" and then awaits a message on the broadcast channel
  // "go", which the journey sends when the test has seen what it waits for.
  const waiting = [
    'import asyncio',
    'from js import BroadcastChannel',
    'from pyodide.ffi import create_proxy',
    'go = asyncio.get_event_loop().create_future()',
    "channel = BroadcastChannel.new('go')",
    'channel.onmessage = create_proxy(lambda event: go.done() or go.set_result(True))',
    "print('waiting')",
    'await go',
    'channel.close()',
  ].join('\n');
  const stage = async (name, text, rest = true) => {
    // At rest and painted for the test's screenshot (unless what it shows is still moving).
    if (rest) await settled('the page at stage ' + name);
    await writeText(FOLDER + '/.' + name, text);
    const shot = { path: FOLDER + '/.shot-' + name };
    await until('the picture of ' + name, () => call('plugin:fs|exists', shot));
  };
)js";

// The first journey: the folder dialog, a stored chat whose answer holds the block, its run,
// then the file picker.
constexpr const char* kRunAndAddJourney = R"js(
  try {
    (await until('folder dialog', () => button('选择目录'))).click();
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
      .find((row) => row.textContent.includes('Count the rows'))?.querySelector('.q-item__section--main'))).click();
    await until('answer', () => document.querySelector('.chat-run-code'));
    document.querySelector('.chat-history-button').click();
    await settled('the closed history');
    document.querySelector('.chat-run-code').click();
    await until('answered run', () => output().includes('42'));
    await stage('run', output());
    await call('create_chat', { form: {
      id: 0, model: 'Code Interpreter', shared: false, marked: false, title: 'Another chat',
      messages: JSON.stringify([{ role: 'user', content: 'Another chat' }, { role: 'assistant', content: 'No code here.' }]),
      create_time: 1, update_time: Date.now(), status: 1 } });
    document.querySelector('.chat-history-button').click();
    (await until('history row', () => [...document.querySelectorAll('.chat-history-row')]
      .find((row) => row.textContent.includes('Another chat'))?.querySelector('.q-item__section--main'))).click();
    await until('the other chat', () => document.querySelector('.chat-entry-user')?.textContent.includes('Another chat'));
    document.querySelector('.chat-history-button').click();
    await settled('the closed history');
    await stage('other-chat', 'output blocks: ' + document.querySelectorAll('.chat-code-output').length);
    const entries = () => [...document.querySelectorAll('.chat-entry-user')].map((e) => e.textContent.trim()).join('\n');
    document.querySelector('.chat-add-file').click();
    await until('three added files', () => document.querySelectorAll('.chat-entry-user').length === 4);
    await stage('files', entries());
    // Cancel is pressed as soon as the write to the folder has moved past 0 %, long before its
    // last range.
    const dialog = () => document.querySelector('.q-dialog')?.textContent ?? '';
    let adding = '';
    const writing = new MutationObserver(() => {
      if (adding !== '' || !/writing to the folder [1-9]\d* %/.test(dialog())) return;
      adding = dialog();
      button('Cancel').click();
    });
    writing.observe(document.body, { subtree: true, childList: true, characterData: true });
    const settledAdds = logged.filter((line) => line === 'File written successfully.').length;
    document.querySelector('.chat-add-file').click();
    await until('the cancel while writing', () => adding);
    writing.disconnect();
    await stage('adding', adding, false);
    await until('the dialog gone', () => !document.querySelector('.q-dialog'));
    await until('the add settled', () => logged.filter((line) => line === 'File written successfully.').length > settledAdds);
    await stage('cancelled', entries());
  } catch (err) {
    await stage('failed', String(err && err.stack || err));
  }
)js";

// The second journey. A run says "waiting" and
// awaits a message on the broadcast channel "go", which the page sends once the test has
// touched the folder (stage "waiting-NAME").
constexpr const char* kDuringRunJourney = R"js(
  let chats = 0;
  const answer = async (code) => {
    const title = 'Run ' + ++chats;
    await call('create_chat', { form: {
      id: 0, model: 'Code Interpreter', shared: false, marked: false, title,
      messages: JSON.stringify([{ role: 'user', content: title },
        { role: 'assistant', content: '```python\n' + code + '\n```' }]),
      create_time: 1, update_time: Date.now(), status: 1 } });
    document.querySelector('.chat-history-button').click();
    (await until('history row', () => [...document.querySelectorAll('.chat-history-row')]
      .find((row) => row.textContent.includes(title))?.querySelector('.q-item__section--main'))).click();
    await until('answer', () => document.querySelector('.chat-entry-user')?.textContent.includes(title));
    document.querySelector('.chat-history-button').click();
    await settled('the closed history');
    await until('run button', () => document.querySelector('.chat-run-code:not([disabled])'));
    document.querySelector('.chat-run-code').click();
  };
  const touchedWhileWaiting = async (name) => {
    await until(name + ' waiting', () => output().endsWith('waiting'));
    await stage('waiting-' + name, output());
    new BroadcastChannel('go').postMessage('go');
  };
  try {
    (await until('folder dialog', () => button('选择目录'))).click();
    await answer("import os\nos.remove('/mount/old.txt')\n" + waiting + "\nopen('/mount/mine.txt', 'w').write('mine')\n'done'");
    await touchedWhileWaiting('during');
    await until('the end of the run', () => output().endsWith('done'));
    await stage('during', output());

    await answer("import os\nos.makedirs('/mount/blocked')\nopen('/mount/blocked/x.txt', 'w').write('x')\n" + waiting + "\n'written'");
    await touchedWhileWaiting('blocked');
    await until('the failed write-back', () => output().includes('written back'));
    await stage('write-failed', output());

    await answer("print('looping')\nwhile True: pass");
    const stopButton = await until('stop button', () => document.querySelector('.chat-stop-code'));
    await until('the loop', () => output().endsWith('looping'));
    await stage('looping', output());
    stopButton.click();
    await until('stopped run', () => output().endsWith('The run was stopped.'));
    await stage('stopped', output());

    await answer("print(1 + 1)\nopen('/mount/data.csv').read().count('\\n')");
    await until('the run after the stop', () => output().endsWith('2\n4'));
    await stage('after-stop', output());
  } catch (err) {
    await stage('failed', String(err && err.stack || err));
  }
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
    // The page's write puts the whole file in place in one rename.
    if (fs::exists(file)) return read_file(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// The fields of the stat file `stat` (/proc/PID/stat or /proc/PID/task/TID/stat) after the
// name (the state is the first); empty when the process or thread is gone.
std::vector<std::string> stat_fields(const fs::path& stat) {
  const std::string text = read_file(stat);
  const size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream rest(text.substr(name_end + 1));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The window's web process: the child of the application that WebKit names WebKitWebProcess;
// 0 when there is none.
pid_t web_process_of(pid_t app) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::vector<std::string> fields = stat_fields(entry.path() / "stat");
    if (fields.size() > 1 && std::stoi(fields[1]) == app &&
        read_file("/proc/" + name + "/comm").starts_with("WebKitWebProces")) {
      return std::stoi(name);
    }
  }
  return 0;
}

// The thread that runs a web worker in WebKit's web process, by the name the kernel keeps.
constexpr std::string_view kWorkerThread = "WebCore: Worker";

// The threads of the process `pid` whose names start with `name`.
std::set<pid_t> threads_named(pid_t pid, std::string_view name) {
  std::set<pid_t> named;
  for (const pid_t id : thread_ids(pid)) {
    const fs::path task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(id);
    if (read_file(task / "comm").starts_with(name)) named.insert(id);
  }
  return named;
}

// Whether the thread `id` of `pid` runs or is ready to run now, as the kernel keeps its state
// ("R"); false once it waits or has ended.
bool thread_runs(pid_t pid, pid_t id) {
  const std::vector<std::string> fields =
      stat_fields("/proc/" + std::to_string(pid) + "/task/" + std::to_string(id) + "/stat");
  return !fields.empty() && fields[0] == "R";
}

// `size` bytes that differ from range to range, so that a file put together from the wrong
// ranges, or from too few, is not equal to them.
std::string varied_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// The window with the dialog script `dialogs` and the page script of `journey`, its process and
// a screenshot maker that also tells the page the shot is taken.
struct CodeWindow {
  CodeWindow(const Box& box, const std::string& dialogs, const char* journey) : box(box) {
    if (display.get() == nullptr) return;
    XSetErrorHandler(ignore_x_error);
    std::ofstream(box.root.path() / "dialogs.txt") << dialogs;
    write_page_script(box.root.path() / "page.js",
                      "const FOLDER = " + json::to_json(box.granted.string()) +
                          ";\n(async () => {\n" + kPagePrelude + journey + "})();\n");
    KarveloProcess::Options options;
    options.root = box.root.path();
    options.args = {"--test-dialog-script", (box.root.path() / "dialogs.txt").string(),
                    "--test-page-script", (box.root.path() / "page.js").string()};
    options.env = {{"DISPLAY", display.name()},
                   {"GSETTINGS_BACKEND", "memory"},
                   {"HOME", box.home.string()},
                   {"TMPDIR", box.tmp.string()}};
    options.wait_for_listening = false;
    process.emplace(options);
    for (int i = 0; i < 600 && window == 0; ++i) {
      window = find_window(display.get(), "Karvelo");
      if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // The page came to rest and painted before it wrote its stage's marker.
  void shoot(const std::string& name) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), window, &attributes);
    screenshot(display.get(), window, attributes.width, attributes.height,
               fs::path(KARVELO_SCREENSHOT_DIR) / ("desktop-code-interpreter-" + name + ".png"));
    proceed(name);
  }
  // Lets the page go on past its stage `name`.
  void proceed(const std::string& name) const {
    std::ofstream(box.granted / (".shot-" + name)) << "taken";
  }
  // The page's text at its stage `name`, once there (the page's failure in the test's log).
  std::string stage(const std::string& name, std::chrono::seconds timeout) const {
    std::string text = wait_for_file(box.granted / ("." + name), timeout);
    EXPECT_NE(text, "") << "no stage " << name
                        << "; the page said: " << read_file(box.granted / ".failed");
    return text;
  }

  const Box& box;
  VirtualDisplay display;
  std::optional<KarveloProcess> process;
  Window window = 0;
};

TEST(CodeInterpreterWindowTest, RunsAnAnswerInTheWorkerWithTheFolderTheDialogGranted) {
  Box box;
  std::ofstream(box.granted / "data.csv") << "x,y\n1,2\n3,4\n";
  std::ofstream(box.picked / "a.txt") << "first";
  std::ofstream(box.picked / "b.txt") << "second \xE2\x9C\x93";
  // Two ranges and a part of 8 MiB, and one that takes some seconds to copy.
  const std::string large = varied_bytes((std::size_t{20} << 20) + 5);
  std::ofstream(box.picked / "large.bin", std::ios::binary) << large;
  std::ofstream(box.picked / "huge.bin", std::ios::binary) << varied_bytes(std::size_t{160} << 20);
  // The folder dialog first, then the file picker with three files, then with one.
  CodeWindow code(box,
                  box.granted.string() + "\n" + (box.picked / "a.txt").string() + "\t" +
                      (box.picked / "b.txt").string() + "\t" + (box.picked / "large.bin").string() +
                      "\n" + (box.picked / "huge.bin").string() + "\n",
                  kRunAndAddJourney);
  ASSERT_NE(code.display.get(), nullptr) << "Xvfb did not start";
  ASSERT_NE(code.window, 0u) << "no window titled Karvelo";
  const auto shoot = [&](const std::string& name) { code.shoot(name); };
  KarveloProcess& process = *code.process;

  // Pyodide compiles its 9 MB of WebAssembly in WebKit for the better part of a minute.
  const std::string run = wait_for_file(box.granted / ".run", kStallWait);
  ASSERT_NE(run, "") << "no answered run; the page said: " << read_file(box.granted / ".failed");
  shoot("run");
  EXPECT_NE(run.find("rows: 3"), std::string::npos) << run;
  EXPECT_TRUE(run.ends_with("42")) << run;
  EXPECT_EQ(code.stage("other-chat", kStallWait), "output blocks: 0");
  code.proceed("other-chat");
  // The run's own file, written back from /mount into the folder.
  EXPECT_EQ(wait_for_file(box.granted / "answer.txt", kStallWait), "3");

  const std::string files = wait_for_file(box.granted / ".files", kStallWait);
  ASSERT_NE(files, "") << "the files were not added; the page said: "
                       << read_file(box.granted / ".failed");
  shoot("files");
  EXPECT_NE(files.find("a.txt"), std::string::npos) << files;
  EXPECT_LT(files.find("a.txt"), files.find("b.txt")) << files;
  EXPECT_EQ(wait_for_file(box.granted / "a.txt", kStallWait), "first");
  EXPECT_EQ(wait_for_file(box.granted / "b.txt", kStallWait), "second \xE2\x9C\x93");
  EXPECT_TRUE(wait_for_file(box.granted / "large.bin", kStallWait) == large)
      << "large.bin is not whole in the folder: " << fs::file_size(box.granted / "large.bin")
      << " bytes";

  const std::string adding = code.stage("adding", kStallWait);
  shoot("adding");
  EXPECT_NE(adding.find("huge.bin: writing to the folder "), std::string::npos) << adding;
  const std::string cancelled = code.stage("cancelled", kStallWait);
  shoot("cancelled");
  EXPECT_EQ(cancelled, files);
  // Neither the file nor a part of it.
  for (const auto& entry : fs::directory_iterator(box.granted)) {
    EXPECT_EQ(entry.path().filename().string().find("huge"), std::string::npos) << entry.path();
  }
  // What arrived in the folder between the runs (the markers) outlives their write-backs.
  EXPECT_EQ(read_file(box.granted / ".run"), run);
  EXPECT_EQ(read_file(box.granted / ".shot-run"), "taken");
  EXPECT_TRUE(
      process.printed_in_order("dialog open folder: no filters", "dialog open files: Files (*)"));
  EXPECT_EQ(process.terminate(), 0);
}

TEST(CodeInterpreterWindowTest, KeepsWhatArrivesDuringARunAndStopsARunawayRun) {
  Box box;
  std::ofstream(box.granted / "data.csv") << "x\n1\n2\n";
  std::ofstream(box.granted / "old.txt") << "remove me";
  CodeWindow code(box, box.granted.string() + "\n", kDuringRunJourney);
  ASSERT_NE(code.display.get(), nullptr) << "Xvfb did not start";
  ASSERT_NE(code.window, 0u) << "no window titled Karvelo";

  // While the run waits, another program saves a file and adds a row; the run removes one
  // file and writes another.
  ASSERT_NE(code.stage("waiting-during", std::chrono::seconds(150)), "");
  std::ofstream(box.granted / "during.txt") << "saved meanwhile";
  std::ofstream(box.granted / "data.csv", std::ios::app) << "3\n";
  code.proceed("waiting-during");
  const std::string during = code.stage("during", kStallWait);
  code.proceed("during");
  ASSERT_TRUE(during.ends_with("done")) << during;
  EXPECT_EQ(read_file(box.granted / "during.txt"), "saved meanwhile");
  EXPECT_EQ(read_file(box.granted / "data.csv"), "x\n1\n2\n3\n");
  EXPECT_EQ(read_file(box.granted / "mine.txt"), "mine");
  EXPECT_FALSE(fs::exists(box.granted / "old.txt"));

  // The run makes the folder "blocked" while another program saves a file of that name.
  ASSERT_NE(code.stage("waiting-blocked", kStallWait), "");
  std::ofstream(box.granted / "blocked") << "a file";
  code.proceed("waiting-blocked");
  const std::string failed = code.stage("write-failed", kStallWait);
  const pid_t web = web_process_of(code.process->pid());
  ASSERT_NE(web, 0) << "no web process";
  code.shoot("write-failed");
  EXPECT_NE(failed.find("The run's changes could not be written back to the folder.\nblocked"),
            std::string::npos)
      << failed;
  EXPECT_FALSE(failed.ends_with("written")) << failed;
  EXPECT_EQ(read_file(box.granted / "blocked"), "a file");

  // The loop runs from the line it printed first until the stop, on one of the threads the web
  // process runs its workers on now.
  const std::string looping = code.stage("looping", std::chrono::seconds(150));
  ASSERT_TRUE(looping.ends_with("looping")) << "no looping run: " << looping;
  const std::set<pid_t> workers = threads_named(web, kWorkerThread);
  ASSERT_FALSE(workers.empty()) << "no worker thread in the web process";
  code.proceed("looping");
  const std::string stopped = code.stage("stopped", kStallWait);
  EXPECT_TRUE(stopped.ends_with("The run was stopped.")) << stopped;
  code.shoot("stopped");
  // The worker runs on with the folder mounted: the row added is there.
  const std::string after = code.stage("after-stop", std::chrono::seconds(150));
  code.shoot("after-stop");
  EXPECT_TRUE(after.ends_with("2\n4")) << after;
  // The loop itself ended, whether its worker took the interrupt or was ended in its place: each
  // thread that ran a worker during the loop is seen waiting, or has ended, where the loop would
  // keep it running, or ready to run, at every look.
  std::set<pid_t> running = workers;
  for (const auto end = std::chrono::steady_clock::now() + kStallWait;
       !running.empty() && std::chrono::steady_clock::now() < end;) {
    std::erase_if(running, [&](pid_t id) { return !thread_runs(web, id); });
    if (!running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(running.empty()) << running.size() << " of " << workers.size()
                               << " worker threads never waited after the stop";
  EXPECT_EQ(code.process->terminate(), 0);
}

// A journey between two chats. The run of "Running chat" prints "started" and "waiting" and
// then awaits "go" on a broadcast channel before it answers "the result": the journey leaves it
// for "Other chat" and comes back, before and after the result; then it runs it again, stops it,
// leaves and comes back. Each stage reports what the chat shows.
constexpr const char* kTwoChatsJourney = R"js(
  const store = (title, code) => call('create_chat', { form: {
    id: 0, model: 'Code Interpreter', shared: false, marked: false, title,
    messages: JSON.stringify([{ role: 'user', content: title },
      { role: 'assistant', content: '```python\n' + code + '\n```' }]),
    create_time: 1, update_time: Date.now(), status: 1 } });
  const open = async (title) => {
    document.querySelector('.chat-history-button').click();
    (await until('history row', () => [...document.querySelectorAll('.chat-history-row')]
      .find((row) => row.textContent.includes(title))?.querySelector('.q-item__section--main'))).click();
    await until(title, () => document.querySelector('.chat-entry-user')?.textContent.includes(title));
    document.querySelector('.chat-history-button').click();
    await settled('the closed history');
  };
  const shown = () => JSON.stringify({
    output: output(),
    stop: document.querySelectorAll('.chat-stop-code').length,
    spinner: document.querySelectorAll('.chat-run-code .q-spinner').length,
    elsewhere: document.querySelector('.chat-code-elsewhere')?.textContent.trim() ?? '',
  });
  try {
    (await until('folder dialog', () => button('选择目录'))).click();
    await store('Running chat', "print('started')\n" + waiting + "\n'the result'");
    await store('Other chat', "print('other')");
    await open('Running chat');
    document.querySelector('.chat-run-code').click();
    await until('the run waiting', () => output().endsWith('waiting'));
    await open('Other chat');
    await stage('elsewhere', shown());
    document.querySelector('.chat-run-code').click();
    await until('the busy notice', () => [...document.querySelectorAll('.q-notification')]
      .some((n) => n.textContent.includes('Code of another chat is still running')));
    await open('Running chat');
    await until('the output so far', () => output().endsWith('waiting'));
    await stage('back', shown());
    await open('Other chat');
    new BroadcastChannel('go').postMessage('go');
    await until('the end of the run', () => !document.querySelector('.chat-code-elsewhere'));
    await open('Running chat');
    await until('the result', () => output().endsWith('the result'));
    await stage('result', shown());
    document.querySelector('.chat-run-code').click();
    await until('the second run waiting', () => output().endsWith('the result\nstarted\nwaiting'));
    document.querySelector('.chat-stop-code').click();
    await until('the stop', () => output().endsWith('The run was stopped.'));
    await open('Other chat');
    await open('Running chat');
    await stage('stopped', shown());
  } catch (err) {
    await stage('failed', String(err && err.stack || err));
  }
)js";

// What the chat showed at a stage of kTwoChatsJourney.
struct ShownChat {
  std::string output;
  int stop = 0;
  int spinner = 0;
  std::string elsewhere;
};

constexpr auto json_record(json::For<ShownChat>) {
  return json::record("ShownChat",                                   //
                      json::required("output", &ShownChat::output),  //
                      json::required("stop", &ShownChat::stop),      //
                      json::required("spinner", &ShownChat::spinner),
                      json::required("elsewhere", &ShownChat::elsewhere));
}

// The stage `name` of kTwoChatsJourney, once there; an empty chat when it did not come or did
// not read.
ShownChat shown_at(const CodeWindow& code, const std::string& name) {
  const std::string text = code.stage(name, std::chrono::seconds(150));
  auto shown = json::parse<ShownChat>(text);
  EXPECT_TRUE(shown.ok()) << name << ": " << text;
  return shown.ok() ? *shown : ShownChat{};
}

TEST(CodeInterpreterWindowTest, ARunsOutputAndItsStopBelongToTheChatItStartedIn) {
  Box box;
  CodeWindow code(box, box.granted.string() + "\n", kTwoChatsJourney);
  ASSERT_NE(code.display.get(), nullptr) << "Xvfb did not start";
  ASSERT_NE(code.window, 0u) << "no window titled Karvelo";

  // Another chat: none of the run's output, no spinner and no Stop, but a word on the run.
  const ShownChat elsewhere = shown_at(code, "elsewhere");
  code.shoot("elsewhere");
  EXPECT_EQ(elsewhere.output, "");
  EXPECT_EQ(elsewhere.stop, 0);
  EXPECT_EQ(elsewhere.spinner, 0);
  EXPECT_EQ(elsewhere.elsewhere, "Code of another chat is running.");
  // Back in the running chat: the output so far, the spinner and Stop.
  const ShownChat back = shown_at(code, "back");
  code.shoot("back");
  EXPECT_EQ(back.output, "\nstarted\nwaiting");
  EXPECT_EQ(back.stop, 1);
  EXPECT_EQ(back.spinner, 1);
  EXPECT_EQ(back.elsewhere, "");
  // The result came while the other chat was shown.
  const ShownChat result = shown_at(code, "result");
  code.shoot("result");
  EXPECT_EQ(result.output, "\nstarted\nwaiting\nthe result");
  EXPECT_EQ(result.stop, 0);
  // Stopped, left and opened again.
  const ShownChat stopped = shown_at(code, "stopped");
  code.shoot("stopped");
  EXPECT_EQ(stopped.output,
            "\nstarted\nwaiting\nthe result\nstarted\nwaiting\nThe run was stopped.");
  EXPECT_EQ(stopped.stop, 0);
  EXPECT_EQ(code.process->terminate(), 0);
}

// A journey without a folder: the question at the start is turned down; a plain chat is opened,
// then a stored Code Interpreter chat, which asks again; turned down too, its run writes a file
// twice. The stages are marked in HOME (the folder the window's scopes hold), as "mark-NAME"
// files, and each waits for the test's "mark-shot-NAME".
constexpr const char* kNoFolderJourney = R"js(
  const mark = async (name, text) => {
    await settled('the page at mark ' + name);
    await writeText(HOME + '/mark-' + name, text);
    const shot = { path: HOME + '/mark-shot-' + name };
    await until('the picture of ' + name, () => call('plugin:fs|exists', shot));
  };
  const historyOpen = () => document.querySelector('.chat-history').getBoundingClientRect().left < window.innerWidth - 10;
  const shown = (title) => document.querySelector('.chat-entry-user')?.textContent.includes(title);
  // Picks the chat's row in the history until the chat shows: a row found while the list is
  // drawn again, or while the drawer still closes, may take no click.
  const open = async (title) => {
    await until(title, async () => {
      if (shown(title)) return true;
      await settled('the page before picking ' + title);
      if (!historyOpen()) {
        document.querySelector('.chat-history-button').click();
        await settled('the open history');
      }
      [...document.querySelectorAll('.chat-history-row')].find((row) => row.textContent.includes(title))
        ?.querySelector('.q-item__section--main')?.click();
      await until(title + ' or a while', () => shown(title), 5000).catch(() => {});
      return shown(title);
    }, 240000);
  };
  const closeHistory = async () => {
    document.querySelector('.chat-history-button').click();
    await settled('the closed history');
  };
  const store = (title, model, answer) => call('create_chat', { form: {
    id: 0, model, shared: false, marked: false, title,
    messages: JSON.stringify([{ role: 'user', content: title }, { role: 'assistant', content: answer }]),
    create_time: 1, update_time: Date.now(), status: 1 } });
  try {
    (await until('folder dialog', () => button('取消'))).click();
    await until('the dialog gone', () => !document.querySelector('.q-dialog'));
    await store('A plain chat', 'qwen:7b', 'Plain words.');
    await store('Write a file', 'Code Interpreter',
      "```python\nopen('/mount/result.txt', 'w').write('x')\nprint('wrote result.txt')\n```");
    await open('A plain chat');
    await open('Write a file');
    // The question, shown whole (past its transition).
    const question = () => button('选择目录')?.closest('.q-card');
    await until('the folder question', () => question() && getComputedStyle(question().closest('.q-dialog__inner')).opacity === '1');
    await mark('asked', question().textContent);
    button('取消').click();
    await until('the dialog gone', () => !document.querySelector('.q-dialog'));
    await closeHistory();
    for (let n = 1; n <= 2; n++) {
      await until('run button', () => document.querySelector('.chat-run-code:not([disabled])'));
      document.querySelector('.chat-run-code').click();
      await until('run ' + n, () => output().split('wrote result.txt').length === n + 1);
    }
    await until('the run over', () => document.querySelector('.chat-run-code:not([disabled])'));
    await mark('ran', output());
  } catch (err) {
    await writeText(HOME + '/mark-failed', String(err) + '\n' + (err && err.stack));
  }
)js";

TEST(CodeInterpreterWindowTest, AChatOpenedFromTheHistoryAsksForItsFolder) {
  Box box;
  const std::string journey =
      "const HOME = " + json::to_json(box.home.string()) + ";\n" + kNoFolderJourney;
  CodeWindow code(box, "", journey.c_str());
  ASSERT_NE(code.display.get(), nullptr) << "Xvfb did not start";
  ASSERT_NE(code.window, 0u) << "no window titled Karvelo";
  const auto mark = [&](const std::string& name, std::chrono::seconds timeout) {
    std::string text = wait_for_file(box.home / ("mark-" + name), timeout);
    EXPECT_NE(text, "") << "no mark " << name
                        << "; the page said: " << read_file(box.home / "mark-failed");
    return text;
  };
  // Takes the picture `picture` at the page's mark `name` and lets the page go on past it.
  const auto shoot = [&](const std::string& name, const std::string& picture) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(code.display.get(), code.window, &attributes);
    screenshot(code.display.get(), code.window, attributes.width, attributes.height,
               fs::path(KARVELO_SCREENSHOT_DIR) / ("desktop-code-interpreter-" + picture + ".png"));
    std::ofstream(box.home / ("mark-shot-" + name)) << "taken";
  };

  const std::string asked = mark("asked", std::chrono::seconds(300));
  ASSERT_NE(asked, "");
  EXPECT_TRUE(asked.starts_with("权限申请")) << asked;
  shoot("asked", "asked-from-history");
  const std::string ran = mark("ran", std::chrono::seconds(300));
  shoot("ran", "no-folder");
  EXPECT_EQ(ran,
            "\nNo folder is chosen: the files of the runs stay in the page's memory and are not "
            "saved.\nwrote result.txt\nwrote result.txt");
  // Nothing reached a folder: the page asked the shell for none.
  for (const std::string& line : code.process->lines()) {
    EXPECT_FALSE(line.starts_with("dialog open folder")) << line;
  }
  EXPECT_TRUE(fs::is_empty(box.granted));
  EXPECT_EQ(code.process->terminate(), 0);
}
}  // namespace
}  // namespace karvelo::testing
