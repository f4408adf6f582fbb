// The plugins on a virtual X display: the clipboard round trip of the headless front end (what
// the page writes, another X client reads, and the page reads back what another client owns),
// and journeys through the desktop window's own transport: the save dialog (answered by the
// test's dialog script), the write of the chosen file, the clipboard; the page's policy in the
// window, which lets no script text that reaches the page run; and the code interpreter's
// worker, whose code reaches nothing of the back end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "desktop/page_script.h"
#include "json/writer.h"
#include "support/karvelo_process.h"
#include "support/test_files.h"
#include "support/ws_client.h"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>

#include "desktop/virtual_display.h"
#include "support/temp_folder.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() { fs::create_directories(path / "home"); }
  TempFolder folder{"karvelo-desktop-plugins"};
  const fs::path& path = folder.path();
};

// The CLIPBOARD's text as another X client sees it; empty after `timeout` without an answer.
std::string x_clipboard_text(Display* display, std::chrono::milliseconds timeout) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "KARVELO_TEST", False);
  XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
  XFlush(display);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    XEvent event;
    if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (event.xselection.property == property) {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                         &format, &count, &after, &data);
      if (data) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
      }
    }
    break;
  }
  XDestroyWindow(display, window);
  return text;
}

KarveloProcess::Options options_on(const VirtualDisplay& display, const Folder& folder) {
  KarveloProcess::Options options;
  options.root = folder.path;
  options.env = {{"DISPLAY", display.name()},
                 {"GSETTINGS_BACKEND", "memory"},
                 {"HOME", (folder.path / "home").string()}};
  return options;
}

// The desktop window, its save dialogs answered by dialogs.txt and page.js run in its page.
KarveloProcess::Options window_options(const VirtualDisplay& display, const Folder& folder) {
  KarveloProcess::Options options = options_on(display, folder);
  options.args = {"--test-dialog-script", (folder.path / "dialogs.txt").string(),
                  "--test-page-script", (folder.path / "page.js").string()};
  options.wait_for_listening = false;
  return options;
}

// Waits up to `budget` for the page's journey to leave `file`.
bool wait_for_file(const fs::path& file, std::chrono::seconds budget = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  while (std::chrono::steady_clock::now() < deadline && !fs::exists(file)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return fs::exists(file);
}

// The JSON object a journey wrote to `report`, once it is whole: the write may still be under
// way when the file appears.
std::string whole_report(const fs::path& report) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline &&
         (text = read_file(report)).find('}') == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

TEST(PluginsDesktopTest, HeadlessClipboardRoundTrip) {
  VirtualDisplay display;
  ASSERT_NE(display.get(), nullptr) << "Xvfb did not start";
  Folder folder;
  KarveloProcess process(options_on(display, folder));
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  const std::string text = "copied ✓ line\nsecond";
  auto written = client.invoke("plugin:clipboard-manager|write_text",
                               R"({"text":)" + json::to_json(text) + "}");
  ASSERT_TRUE(written.ok) << written.text;
  EXPECT_EQ(x_clipboard_text(display.get(), std::chrono::seconds(10)), text);
  auto read = client.invoke("plugin:clipboard-manager|read_text", "{}");
  ASSERT_TRUE(read.ok) << read.text;
  EXPECT_EQ(read.value.as_string(), text);
  EXPECT_EQ(process.terminate(), 0);
}

TEST(PluginsDesktopTest, DesktopWindowSavesWritesAndCopies) {
  VirtualDisplay display;
  ASSERT_NE(display.get(), nullptr) << "Xvfb did not start";
  Folder folder;
  const fs::path saved = folder.path / "home" / "export.md";
  std::ofstream(folder.path / "dialogs.txt") << saved.string() << "\n";
  // The page's side of the journey, sent through the window's own script-message transport.
  write_page_script(folder.path / "page.js", R"js(
(async () => {
  const path = await call('plugin:dialog|save',
                          { options: { filters: [{ name: 'Markdown', extensions: ['md'] }] } });
  await writeText(path, '# exported from the window \u2713\n');
  await call('plugin:clipboard-manager|write_text', { text: 'from the window' });
  const copied = await call('plugin:clipboard-manager|read_text', {});
  await writeText(path + '.clipboard', copied);
})().catch((err) => console.error(err));
)js");
  KarveloProcess process(window_options(display, folder));

  const fs::path copied = fs::path(saved.string() + ".clipboard");
  ASSERT_TRUE(wait_for_file(copied)) << "the page's journey did not finish";
  EXPECT_TRUE(process.wait_for_line("dialog save: Markdown (md)"));
  EXPECT_EQ(read_file(saved), "# exported from the window \u2713\n");
  EXPECT_EQ(read_file(copied), "from the window");
  EXPECT_EQ(x_clipboard_text(display.get(), std::chrono::seconds(10)), "from the window");
  EXPECT_EQ(process.terminate(), 0);
}

// Script text that reaches the page (an inline script, an event-handler attribute, eval) does
// not run in the window, while WebAssembly still compiles for the code interpreter. The probe
// itself is an embedder's script, which the policy does not govern.
TEST(PluginsDesktopTest, DesktopWindowRunsNoScriptTextOfThePage) {
  VirtualDisplay display;
  ASSERT_NE(display.get(), nullptr) << "Xvfb did not start";
  Folder folder;
  const fs::path report = folder.path / "home" / "policy.json";
  std::ofstream(folder.path / "dialogs.txt") << report.string() << "\n";
  write_page_script(folder.path / "page.js", R"js(
(async () => {
  const ran = [];
  window.__policyProbe = (what) => ran.push(what);
  const blocked = [];
  document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.effectiveDirective));
  const script = document.createElement('script');
  script.textContent = "window.__policyProbe('inline script')";
  document.body.append(script);
  const image = document.createElement('img');
  image.setAttribute('onerror', "window.__policyProbe('onerror')");
  const failed = new Promise((resolve) => image.addEventListener('error', resolve));
  image.src = 'data:,not-an-image';
  document.body.append(image);
  await failed;
  let evaluated;
  try {
    evaluated = String(eval('6 * 7'));
  } catch (err) {
    evaluated = err.name;
  }
  let wasm;
  try {
    await WebAssembly.compile(new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
    wasm = 'compiled';
  } catch (err) {
    wasm = err.name;
  }
  await new Promise((resolve) => setTimeout(resolve, 0));
  const path = await call('plugin:dialog|save', { options: {} });
  const text = JSON.stringify({ ran, eval: evaluated, wasm, blocked: blocked.length > 0 });
  await writeText(path, text);
})().catch((err) => console.error(err));
)js");
  KarveloProcess process(window_options(display, folder));
  ASSERT_TRUE(wait_for_file(report)) << "the probe did not finish";
  EXPECT_EQ(whole_report(report),
            R"({"ran":[],"eval":"EvalError","wasm":"compiled","blocked":true})");
  EXPECT_EQ(process.terminate(), 0);
}

// The code interpreter's worker, started by the page, runs Python code that reads what a worker
// can (its location, the page's files, its storage, its performance entries) and tries the
// window's channel and the page's own scheme with it: the window's channel is not there, and
// the worker's policy lets it fetch nothing but its runtime's files.
TEST(PluginsDesktopTest, TheCodeInterpretersWorkerReachesNothingOfTheBackEnd) {
  VirtualDisplay display;
  ASSERT_NE(display.get(), nullptr) << "Xvfb did not start";
  Folder folder;
  const fs::path report = folder.path / "home" / "worker.json";
  std::ofstream(folder.path / "dialogs.txt") << report.string() << "\n";
  write_page_script(folder.path / "page.js", R"js(
(async () => {
  const python = `
import asyncio, js, json
read = [str(js.location.href)]
reached = []
# WebKit leaves a fetch its policy refuses unsettled: what has not come within the wait (ten
# times what the runtime's own file takes) counts as refused.
async def fetched(address):
    response = await js.fetch(address)
    read.append(await response.text())
    reached.append(address)
async def tried(address, wait):
    try:
        await asyncio.wait_for(fetched(address), wait)
    except Exception:
        pass
started = js.performance.now()
await fetched('./pyodide/pyodide-lock.json')
wait = max(1.0, (js.performance.now() - started) / 100)
await asyncio.gather(*[tried(address, wait) for address in
    ['./', './index.html', './webworker.js', '/', 'karvelo://localhost/index.html',
     'karvelo://localhost/ipc']])
try:
    for name in await js.caches.keys():
        read.append(str(name))
except Exception:
    pass
for entry in js.performance.getEntries():
    read.append(str(entry.name))
channel = hasattr(js, 'webkit')
json.dumps({'channel': channel, 'reached': reached, 'looked': len(read) > 0})
`;
  const path = await call('plugin:dialog|save', { options: {} });
  const worker = new Worker('./webworker.js');
  const answer = await new Promise((resolve) => {
    worker.onmessage = ({ data }) => {
      if (data.id === 1) resolve(data);
    };
    worker.onerror = (event) => resolve({ error: 'the worker failed: ' + event.message });
    worker.postMessage({ python, id: 1, dirHandle: null });
  });
  await writeText(path, answer.error === undefined ? String(answer.results) : JSON.stringify(answer));
})().catch((err) => console.error(err));
)js");
  KarveloProcess process(window_options(display, folder));
  ASSERT_TRUE(wait_for_file(report, std::chrono::seconds(300))) << "the probe did not finish";
  // Its runtime's files, and nothing else.
  EXPECT_EQ(whole_report(report),
            R"({"channel": false, "reached": ["./pyodide/pyodide-lock.json"], "looked": true})");
  EXPECT_EQ(process.terminate(), 0);
}

}  // namespace
}  // namespace karvelo::testing
