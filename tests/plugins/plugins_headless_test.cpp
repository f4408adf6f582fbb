// The plugins the page calls, over the headless front end's WebSocket, without a display: the
// save dialog (answered by the test's dialog script) and the write of its file, the fs scopes
// against outside paths, symbolic links and ".." forms, the program's own files (the loader's
// search path and the checkout among them), the open dialog's filters, the shell plugin's
// address check (launches recorded, never made), the clipboard's refusal, the os answers and
// the restart, which keeps its port from a squatter.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"
#include "support/eventually.h"
#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

std::string json_text(std::string_view text) { return json::to_json(text); }

// A folder of the test's own: the user's home, a folder outside every scope, and the dialog
// script, removed at the end.
struct Sandbox {
  Sandbox() {
    home = root / "home";
    outside = root / "outside";
    fs::create_directories(home / "Documents");
    fs::create_directories(outside);
    fs::create_directories(root / "tmp");
  }
  KarveloProcess::Options options(const std::vector<std::string>& script) const {
    std::ofstream out(root / "dialogs.txt");
    for (const auto& line : script) out << line << '\n';
    KarveloProcess::Options o;
    o.root = root;
    o.args = {"--headless", "--test-dialog-script", (root / "dialogs.txt").string(),
              "--test-record-launches"};
    o.env = {{"HOME", home.string()}, {"TMPDIR", (root / "tmp").string()},
             {"DISPLAY", ""},         {"WAYLAND_DISPLAY", ""},
             {"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""},
             {"LC_MESSAGES", ""}};
    return o;
  }
  TempFolder folder{"karvelo-plugins"};
  fs::path root = folder.path();
  fs::path home;
  fs::path outside;
};

// The headers of the page's write_text_file: the path URI-encoded, as encodeURIComponent does.
std::string write_headers(const std::string& path) {
  std::string encoded;
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return R"({"path":)" + json_text(encoded) + "}";
}

ReplyFrame write_text(WsClient& client, const std::string& path, const std::string& text) {
  auto reply = client.wait_reply(
      client.send_binary_invoke("plugin:fs|write_text_file", write_headers(path), text));
  if (!reply) {
    ADD_FAILURE() << "no reply to write_text_file " << path;
    return {};
  }
  return std::move(*reply);
}

TEST(PluginsHeadlessTest, SaveDialogThenWriteTheChosenFile) {
  Sandbox box;
  const fs::path saved = box.home / "Documents" / "chat export.md";
  const fs::path chosen_outside = box.outside / "export.html";
  const fs::path model = box.home / "tiny.gguf";
  KarveloProcess process(
      box.options({saved.string(), chosen_outside.string(), "", model.string()}));
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  const char* markdown = R"({"options":{"filters":[{"name":"Markdown","extensions":["md"]}]}})";
  auto save = client.invoke("plugin:dialog|save", markdown);
  ASSERT_TRUE(save.ok) << save.text;
  ASSERT_EQ(save.value.as_string(), saved.string());
  const std::string text = "# Chat\n\nhello ✓ ---\n";
  auto written = write_text(client, saved.string(), text);
  EXPECT_TRUE(written.ok) << written.text;
  EXPECT_EQ(read_file(saved), text);
  // Written again, the file is replaced whole and no temporary file stays beside it.
  EXPECT_TRUE(write_text(client, saved.string(), "second").ok);
  EXPECT_EQ(read_file(saved), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(saved.parent_path()), fs::directory_iterator()),
            1);

  // A file the user chose outside every scope may be written and opened; its neighbour not.
  auto outside = client.invoke("plugin:dialog|save", R"({"options":{"filters":[]}})");
  ASSERT_TRUE(outside.ok) << outside.text;
  EXPECT_TRUE(write_text(client, chosen_outside.string(), "<html>").ok);
  EXPECT_EQ(read_file(chosen_outside), "<html>");
  EXPECT_FALSE(write_text(client, (box.outside / "other.html").string(), "x").ok);
  EXPECT_TRUE(
      client.invoke("plugin:shell|open", R"({"path":)" + json_text(chosen_outside.string()) + "}")
          .ok);

  auto cancelled = client.invoke("plugin:dialog|save", markdown);
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.text.substr(cancelled.text.rfind(':') + 1), "null}");

  auto open = client.invoke("plugin:dialog|open",
                            R"({"options":{"filters":[{"name":"GGUF","extensions":["gguf"]}]}})");
  ASSERT_TRUE(open.ok) << open.text;
  EXPECT_EQ(open.value.as_string(), model.string());
  // The script ran out: a cancel.
  EXPECT_TRUE(client.invoke("plugin:dialog|open", "{}").text.ends_with("null}"));

  // The lines reach the driver through a pipe: wait for the last before checking the order.
  ASSERT_TRUE(process.wait_for_line("dialog open: GGUF (gguf)"));
  EXPECT_TRUE(process.printed_in_order("dialog save: Markdown (md)", "dialog save: no filters"));
  EXPECT_TRUE(process.printed_in_order("dialog save: no filters", "dialog open: GGUF (gguf)"));
  EXPECT_TRUE(process.wait_for_line("shell open: file://" + chosen_outside.string()));

  auto bad_filters = client.invoke("plugin:dialog|open", R"({"options":{"filters":[{"name":1}]}})");
  EXPECT_FALSE(bad_filters.ok);
  EXPECT_NE(bad_filters.text.find("options"), std::string::npos) << bad_filters.text;
}

TEST(PluginsHeadlessTest, WritesOutsideTheScopesAreRefused) {
  Sandbox box;
  fs::create_symlink(box.outside, box.home / "link-out");
  fs::create_directories(box.home / "inner");
  fs::create_symlink(box.home / "inner", box.home / "link-in");
  KarveloProcess process(box.options({}));
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  struct Case {
    std::string path;
    bool ok;
    fs::path lands;  // where the text is, for a write that passes
  };
  const std::string home = box.home.string();
  const Case cases[] = {
      {home + "/notes.txt", true, box.home / "notes.txt"},
      {home + "/link-in/notes.txt", true, box.home / "inner" / "notes.txt"},
      {home + "/inner/../inner/deep.txt", true, box.home / "inner" / "deep.txt"},
      {(box.outside / "x.txt").string(), false, {}},
      {home + "/link-out/x.txt", false, {}},
      {home + "/../outside/x.txt", false, {}},
      {home + "/inner/../../outside/x.txt", false, {}},
      {"notes.txt", false, {}},
      {"/etc/karvelo-test.txt", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto reply = write_text(client, c.path, "text of " + c.path);
    EXPECT_EQ(reply.ok, c.ok) << reply.text;
    if (c.ok) {
      EXPECT_EQ(read_file(c.lands), "text of " + c.path);
    } else {
      EXPECT_NE(reply.text.find("path not allowed by the fs scope"), std::string::npos)
          << reply.text;
    }
  }
  EXPECT_TRUE(fs::is_empty(box.outside));

  // JSON arguments and a body in a text frame, a folder that does not exist, and a path header
  // missing or malformed.
  auto json_form = client.invoke("plugin:fs|write_text_file",
                                 R"({"path":)" + json_text(home + "/j.txt") + R"(,"data":"json"})");
  EXPECT_FALSE(json_form.ok);
  EXPECT_NE(json_form.text.find("takes the text as a raw body"), std::string::npos)
      << json_form.text;
  client.send_raw(R"({"kind":"invoke","id":77,"cmd":"plugin:fs|write_text_file","headers":)" +
                  write_headers(home + "/j.txt") + R"(,"body":"ag=="})");
  auto text_body = client.wait_reply(77);
  ASSERT_TRUE(text_body);
  EXPECT_FALSE(text_body->ok);
  EXPECT_NE(text_body->text.find("a text frame carries no body"), std::string::npos)
      << text_body->text;
  EXPECT_FALSE(fs::exists(box.home / "j.txt"));
  auto missing = write_text(client, home + "/no/such/folder.txt", "x");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text.find("No such file or directory"), std::string::npos) << missing.text;
  auto no_path =
      client.wait_reply(client.send_binary_invoke("plugin:fs|write_text_file", "{}", "x"));
  ASSERT_TRUE(no_path);
  EXPECT_TRUE(no_path->text.ends_with(R"("Command plugin:fs|write_text_file needs a path"})"))
      << no_path->text;
  auto nul = client.wait_reply(client.send_binary_invoke(
      "plugin:fs|write_text_file", R"({"path":)" + json_text(home + "/a%00b") + "}", "x"));
  ASSERT_TRUE(nul);
  EXPECT_FALSE(nul->ok);
  auto bad_options = client.wait_reply(client.send_binary_invoke(
      "plugin:fs|write_text_file",
      R"({"path":)" + json_text(home + "/o.txt") + R"(,"options":"{\"append\":1}"})", "x"));
  ASSERT_TRUE(bad_options);
  EXPECT_FALSE(bad_options->ok);
  EXPECT_NE(bad_options->text.find("invalid write options"), std::string::npos);
  EXPECT_FALSE(fs::exists(box.home / "o.txt"));
}

ReplyFrame append_text(WsClient& client, const std::string& path, const std::string& text) {
  std::string headers = write_headers(path);
  headers.pop_back();
  headers += R"(,"options":"{\"append\":true}"})";
  auto reply =
      client.wait_reply(client.send_binary_invoke("plugin:fs|write_text_file", headers, text));
  if (!reply) {
    ADD_FAILURE() << "no reply to the append to " << path;
    return {};
  }
  return std::move(*reply);
}

TEST(PluginsHeadlessTest, TheProgramsOwnFilesAndAnythingButARegularFileAreNeverWritten) {
  Sandbox box;
  KarveloProcess::Options options = box.options({});
  // A copy of the program whose folder is its install (resource) folder, in the fs scope.
  const fs::path install = box.root / "install";
  options.executable = KarveloProcess::stage_executable(install);
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  const std::string executable_before = read_file(install / "karvelo");
  for (const fs::path& path :
       {install / "karvelo", install / "models" / "new.txt", install / "new-helper"}) {
    SCOPED_TRACE(path.string());
    auto reply = write_text(client, path.string(), "#!/bin/sh\necho replaced\n");
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find("the program's own files are never written"), std::string::npos)
        << reply.text;
  }
  // The library beside it is a link to the build's, outside every scope.
  EXPECT_FALSE(write_text(client, (install / "libllama.so.0").string(), "x").ok);
  EXPECT_EQ(read_file(install / "karvelo"), executable_before);
  EXPECT_FALSE(fs::exists(install / "new-helper"));

  // A page write over an executable, set-id file leaves a plain data file.
  const fs::path tool = box.home / "tool";
  write_file(tool, "old");
  fs::permissions(tool, static_cast<fs::perms>(04755));
  EXPECT_TRUE(write_text(client, tool.string(), "new").ok);
  EXPECT_EQ(read_file(tool), "new");
  EXPECT_EQ(static_cast<int>(fs::status(tool).permissions()) & 07111, 0);

  // A FIFO (which would hold the writer until a reader came) and a folder are refused at once,
  // written or appended to, and the main loop keeps answering.
  const fs::path fifo = box.home / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "write");
    for (const fs::path& path : {fifo, box.home / "Documents"}) {
      auto reply =
          append ? append_text(client, path.string(), "x") : write_text(client, path.string(), "x");
      EXPECT_FALSE(reply.ok);
      EXPECT_NE(reply.text.find("not a regular file"), std::string::npos) << reply.text;
    }
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(client.invoke("plugin:os|platform", "{}").value.as_string(), "linux");

  // Appends in a row keep their order.
  const fs::path log = box.home / "log.txt";
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 20; ++i) {
    std::string headers = write_headers(log.string());
    headers.pop_back();
    headers += R"(,"options":"{\"append\":true}"})";
    ids.push_back(
        client.send_binary_invoke("plugin:fs|write_text_file", headers, std::to_string(i) + ","));
  }
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    auto reply = client.wait_reply(ids[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok) << reply->text;
    expected += std::to_string(i) + ",";
  }
  EXPECT_EQ(read_file(log), expected);
}

// Neither a folder the loader searches for libraries (LD_LIBRARY_PATH here) nor the build tree,
// the checkout and the set-up cache the program was built from are written, also once the
// checkout has been renamed.
TEST(PluginsHeadlessTest, TheLoaderSearchPathAndTheCheckoutAreNeverWritten) {
  Sandbox box;
  const fs::path checkout = box.home / "checkout";
  const fs::path build = checkout / "build" / "release";
  write_file(checkout / "CMakeLists.txt", "project(karvelo)\n");
  write_file(checkout / "scripts" / "common.sh", "set -e\n");
  const fs::path setup_cache = box.home / ".cache" / "karvelo";
  const fs::path llama = setup_cache / "llama" / "v0.4.0-6bfc";
  write_file(llama / "src" / "common" / "jinja" / "value.cpp", "// compiled in\n");
  write_file(build / "CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=" + checkout.string() +
                                           "\nKARVELO_LLAMA_DIR:PATH=" + llama.string() + "\n");
  fs::create_directories(box.home / "lib");
  KarveloProcess::Options options = box.options({});
  options.executable = KarveloProcess::stage_executable(build / "bin");
  options.env["LD_LIBRARY_PATH"] = (box.home / "lib").string();
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  const auto expect_refused = [&](const fs::path& path) {
    SCOPED_TRACE(path.string());
    auto reply = write_text(client, path.string(), "#!/bin/sh\necho page text\n");
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find("the program's own files are never written"), std::string::npos)
        << reply.text;
  };
  for (const fs::path& path :
       {box.home / "lib" / "libsodium.so.23", checkout / "scripts" / "common.sh",
        build / "build.ninja", llama / "src" / "common" / "jinja" / "value.cpp",
        llama / "install" / "include" / "llama.h", setup_cache / "npm" / "index-v5" / "x"}) {
    expect_refused(path);
  }
  const fs::path moved = box.home / "moved";
  fs::rename(checkout, moved);
  for (const fs::path& path :
       {moved / "scripts" / "common.sh", moved / "build" / "release" / "bin" / "libsodium.so.23"}) {
    expect_refused(path);
  }
  EXPECT_EQ(read_file(moved / "scripts" / "common.sh"), "set -e\n");
  EXPECT_EQ(read_file(llama / "src" / "common" / "jinja" / "value.cpp"), "// compiled in\n");
  EXPECT_TRUE(fs::is_empty(box.home / "lib"));
  EXPECT_TRUE(write_text(client, (box.home / "notes.txt").string(), "mine").ok);
  EXPECT_TRUE(write_text(client, (box.home / ".cache" / "other.txt").string(), "mine").ok);
}

// An append adds its bytes without reading the file: one the program may write but not read
// takes them, one it may only read refuses them and keeps its text. Run as root, the program
// runs in a user namespace of its own, where the test's files are not its.
TEST(PluginsHeadlessTest, AnAppendAddsItsBytesWithoutReadingTheFile) {
  Sandbox box;
  KarveloProcess::Options options = box.options({});
  if (::geteuid() == 0) {
    if (std::system("unshare -U true") != 0) GTEST_SKIP() << "no user namespace to run in";
    for (const fs::path& folder : {box.root, box.home, box.root / "tmp"}) {
      fs::permissions(folder, fs::perms::all);
    }
    options.args.insert(options.args.begin(),
                        {"-U", "--", KarveloProcess::default_executable().string()});
    options.executable = "/usr/bin/unshare";
  }
  const fs::path log = box.home / "log.txt";
  const fs::path notes = box.home / "notes.txt";
  write_file(log, "first");
  write_file(notes, "kept text");
  fs::permissions(log, fs::perms::owner_write | fs::perms::others_write);
  fs::permissions(notes, fs::perms::owner_read | fs::perms::others_read);
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  auto appended = append_text(client, log.string(), " and more");
  EXPECT_TRUE(appended.ok) << appended.text;
  auto refused = append_text(client, notes.string(), " and more");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.text.find("failed to write " + notes.string() + ": Permission denied"),
            std::string::npos)
      << refused.text;
  for (const fs::path& file : {log, notes}) fs::permissions(file, fs::perms::owner_all);
  EXPECT_EQ(read_file(log), "first and more");
  EXPECT_EQ(read_file(notes), "kept text");
}

// A file of `size` bytes that takes no room on the disk but for `tail`, its last bytes.
void write_sparse(const fs::path& file, std::uint64_t size, std::string_view tail) {
  write_file(file, "");
  fs::resize_file(file, size - tail.size());
  std::ofstream(file, std::ios::app | std::ios::binary) << tail;
}

// A whole-file read is refused past its bound before anything is read, and the ranged read
// reaches every part of a file of any size, a bounded piece a call.
TEST(PluginsHeadlessTest, WholeReadsAreBoundedAndRangedReadsReachAnySize) {
  Sandbox box;
  const fs::path big = box.home / "big.bin";
  const fs::path huge = box.home / "huge.bin";
  const fs::path small = box.home / "small.txt";
  write_sparse(big, 80'000'000, "end");
  write_sparse(huge, std::uint64_t{1} << 30, "!");
  write_file(small, "abc");
  KarveloProcess process(box.options({}));
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  const auto read_range = [&](const fs::path& file, std::string_view range) {
    return client.invoke("plugin:fs|read_file_range",
                         R"({"path":)" + json_text(file.string()) + "," + std::string(range) + "}");
  };

  for (const fs::path& file : {big, huge}) {
    auto whole =
        client.invoke("plugin:fs|read_file", R"({"path":)" + json_text(file.string()) + "}");
    EXPECT_FALSE(whole.ok);
    EXPECT_NE(whole.text.find("more than the 8.0 MiB a whole read answers; read it in ranges"),
              std::string::npos)
        << whole.text.substr(0, 300);
  }
  EXPECT_TRUE(client.invoke("plugin:fs|read_file", R"({"path":)" + json_text(small.string()) + "}")
                  .text.ends_with(R"("value":[97,98,99]})"));

  const struct {
    fs::path file;
    std::string range;
    std::string data;  // base64
    std::uint64_t size;
  } ranges[] = {
      {small, R"("offset":1,"length":1)", "Yg==", 3},
      {small, R"("offset":0,"length":100)", "YWJj", 3},
      {small, R"("offset":3,"length":1)", "", 3},
      {big, R"("offset":79999997,"length":10)", "ZW5k", 80'000'000},
      {big, R"("offset":90000000,"length":10)", "", 80'000'000},
      {huge, R"("offset":1073741822,"length":8)", "ACE=", std::uint64_t{1} << 30},
  };
  for (const auto& row : ranges) {
    SCOPED_TRACE(row.file.filename().string() + " " + row.range);
    auto reply = read_range(row.file, row.range);
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.value.find("data")->as_string(), row.data);
    EXPECT_EQ(reply.value.find("size")->number_text(), std::to_string(row.size));
  }
  // A call answers at most 8 MiB, whatever it asks for.
  auto capped = read_range(huge, R"("offset":0,"length":1073741824)");
  ASSERT_TRUE(capped.ok);
  EXPECT_EQ(capped.value.find("data")->as_string().size(), ((8u << 20) + 2) / 3 * 4);

  const struct {
    fs::path file;
    std::string range;
    std::string reason;
  } refused[] = {
      {small, R"("offset":-1,"length":1)", "offset"},
      {small, R"("offset":0)", "length"},
      {box.home, R"("offset":0,"length":1)", "not a regular file"},
      {box.outside / "x", R"("offset":0,"length":1)", "path not allowed by the fs scope"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.file.string() + " " + row.range);
    auto reply = read_range(row.file, row.range);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find(row.reason), std::string::npos) << reply.text;
  }
}

// The open dialog grants what it answers: a folder (and everything below it when asked for
// recursively) to every fs command, picked files to the reading ones only. The fs commands of
// the code interpreter's folder act there; a sibling outside the scopes stays refused, and the
// program's own files are never created or removed.
TEST(PluginsHeadlessTest, TheOpenDialogGrantsItsFolderAndFilesToTheFsCommands) {
  Sandbox box;
  const fs::path work = box.outside / "work";
  const fs::path flat = box.outside / "flat";
  const fs::path other = box.outside / "other";
  for (const fs::path& dir : {work / "sub", flat / "deep", other}) fs::create_directories(dir);
  write_file(work / "sub" / "data.bin", std::string("\x00\xFF\x7F", 3));
  write_file(box.outside / "picked.txt", "picked");
  fs::create_symlink(other, work / "to-other");
  KarveloProcess::Options options = box.options(
      {work.string(), flat.string(),
       (box.outside / "picked.txt").string() + "\t" + (other / "missing.txt").string()});
  const fs::path install = box.root / "install";
  options.executable = KarveloProcess::stage_executable(install);
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  const auto path_call = [&](const char* command, const fs::path& path,
                             std::string_view options_json = "{}") {
    return client.invoke(std::string("plugin:fs|") + command,
                         R"({"path":)" + json_text(path.string()) + R"(,"options":)" +
                             std::string(options_json) + "}");
  };

  // Before any dialog the folder is outside every scope.
  EXPECT_NE(path_call("read_dir", work).text.find("path not allowed by the fs scope"),
            std::string::npos);
  auto folder =
      client.invoke("plugin:dialog|open", R"({"options":{"directory":true,"recursive":true}})");
  ASSERT_TRUE(folder.ok) << folder.text;
  EXPECT_EQ(folder.value.as_string(), work.string());
  ASSERT_TRUE(process.wait_for_line("dialog open folder: no filters"));

  auto listed = path_call("read_dir", work);
  ASSERT_TRUE(listed.ok) << listed.text;
  EXPECT_NE(
      listed.text.find(R"({"name":"sub","isDirectory":true,"isFile":false,"isSymlink":false})"),
      std::string::npos)
      << listed.text;
  EXPECT_NE(listed.text.find(
                R"({"name":"to-other","isDirectory":false,"isFile":false,"isSymlink":true})"),
            std::string::npos)
      << listed.text;
  auto bytes = path_call("read_file", work / "sub" / "data.bin");
  ASSERT_TRUE(bytes.ok) << bytes.text;
  EXPECT_TRUE(bytes.text.find("[0,255,127]") != std::string::npos) << bytes.text;
  auto info = path_call("stat", work / "sub" / "data.bin");
  ASSERT_TRUE(info.ok) << info.text;
  EXPECT_EQ(info.value.find("size")->number_text(), "3");
  EXPECT_TRUE(info.value.find("isFile")->as_bool());
  EXPECT_GT(std::stod(info.value.find("mtime")->number_text()), 1.6e12);
  EXPECT_TRUE(path_call("mkdir", work / "made" / "deeper", R"({"recursive":true})").ok);
  EXPECT_TRUE(fs::is_directory(work / "made" / "deeper"));
  auto written = client.wait_reply(client.send_binary_invoke(
      "plugin:fs|write_file", write_headers((work / "made" / "out.bin").string()),
      std::string("\x01\x00\x02", 3)));
  ASSERT_TRUE(written && written->ok) << (written ? written->text : "no reply");
  EXPECT_EQ(read_file(work / "made" / "out.bin"), std::string("\x01\x00\x02", 3));
  EXPECT_TRUE(path_call("exists", work / "made" / "out.bin").value.as_bool());
  EXPECT_TRUE(path_call("remove", work / "made" / "out.bin").ok);
  EXPECT_FALSE(path_call("exists", work / "made" / "out.bin").value.as_bool());

  // Refusals, each with its reason; nothing changes.
  const struct {
    const char* command;
    fs::path path;
    std::string options;
    std::string reason;
  } refused[] = {
      {"read_dir", other, "{}", "path not allowed by the fs scope"},
      {"read_dir", work / "to-other", "{}", "path not allowed by the fs scope"},
      {"read_dir", work / ".." / "other", "{}", "path not allowed by the fs scope"},
      {"remove", work / "to-other", "{}", "path not allowed by the fs scope"},
      {"remove", work / "made", R"({"recursive":true})", "recursive removal is not available"},
      {"remove", work / "made", "{}", "failed to remove"},  // not empty
      {"read_file", work / "sub", "{}", "not a regular file"},
      {"mkdir", work / "sub", "{}", "the folder exists"},
      {"mkdir", install / "plugins", "{}", "the program's own files are never changed"},
      {"remove", install / "karvelo", "{}", "the program's own files are never changed"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(std::string(row.command) + " " + row.path.string());
    auto reply = path_call(row.command, row.path, row.options);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find(row.reason), std::string::npos) << reply.text;
  }
  EXPECT_TRUE(fs::exists(install / "karvelo"));
  EXPECT_TRUE(fs::is_directory(work / "made" / "deeper"));

  // A folder opened without "recursive" grants its direct entries only.
  ASSERT_TRUE(client.invoke("plugin:dialog|open", R"({"options":{"directory":true}})").ok);
  EXPECT_TRUE(path_call("read_dir", flat / "deep").ok);
  EXPECT_FALSE(path_call("mkdir", flat / "deep" / "deeper").ok);

  // Files picked for opening, as a list: read, never written.
  auto files = client.invoke("plugin:dialog|open", R"({"options":{"multiple":true}})");
  ASSERT_TRUE(files.ok) << files.text;
  EXPECT_EQ(files.text.substr(files.text.find("\"value\"")),
            R"("value":[)" + json_text((box.outside / "picked.txt").string()) + "," +
                json_text((other / "missing.txt").string()) + "]}");
  EXPECT_TRUE(path_call("read_file", box.outside / "picked.txt").ok);
  EXPECT_FALSE(path_call("exists", other / "missing.txt").value.as_bool());
  EXPECT_FALSE(write_text(client, (box.outside / "picked.txt").string(), "x").ok);
  EXPECT_FALSE(path_call("remove", box.outside / "picked.txt").ok);
  EXPECT_EQ(read_file(box.outside / "picked.txt"), "picked");
  EXPECT_EQ(process.terminate(), 0);
}

// While another process flips a granted folder between a real folder and a link to one outside
// every scope, no write, folder or removal lands outside: each command opens its path from the
// folder the gate checked and follows no link there. No temporary file is left anywhere.
TEST(PluginsHeadlessTest, AFolderFlippedToALinkNeverLetsACommandOutside) {
  Sandbox box;
  const fs::path flip = box.home / "flip";
  const fs::path real = box.home / "flip.real";
  constexpr int kCalls = 300;
  for (int i = 0; i < kCalls; ++i) write_file(box.outside / ("v" + std::to_string(i)), "kept");
  fs::create_directories(flip);
  KarveloProcess process(box.options({}));
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    std::error_code ec;
    while (!stop) {
      fs::rename(flip, real, ec);
      fs::create_directory_symlink(box.outside, flip, ec);
      fs::remove(flip, ec);
      fs::rename(real, flip, ec);
    }
  });
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < kCalls; ++i) {
    const std::string n = std::to_string(i);
    ids.push_back(client.send_binary_invoke(
        "plugin:fs|write_file", write_headers((flip / ("w" + n + ".txt")).string()), "x"));
    for (const char* command : {"mkdir", "remove"}) {
      const fs::path path = flip / ((command[0] == 'm' ? "d" : "v") + n);
      ids.push_back(client.send_invoke(std::string("plugin:fs|") + command,
                                       R"({"path":)" + json_text(path.string()) + "}"));
    }
  }
  for (const std::uint64_t id : ids) EXPECT_TRUE(client.wait_reply(id)) << "no reply to " << id;
  stop = true;
  flipper.join();

  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(box.outside)) {
    outside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(outside.size(), static_cast<std::size_t>(kCalls));
  for (const std::string& name : outside) EXPECT_TRUE(name.starts_with("v")) << name;
  for (const auto& entry : fs::recursive_directory_iterator(box.home)) {
    EXPECT_EQ(entry.path().filename().string().find(".write-"), std::string::npos) << entry.path();
  }
}

// The trailing-slash and "." forms of a link are refused like the link, and what it leads to
// stays.
TEST(PluginsHeadlessTest, TheSlashFormsOfALinkAreNotRemoved) {
  Sandbox box;
  fs::create_directories(box.home / "target");
  write_file(box.home / "target.txt", "kept");
  fs::create_directory_symlink(box.home / "target", box.home / "lnk");
  fs::create_symlink(box.home / "target.txt", box.home / "file-lnk");
  KarveloProcess process(box.options({}));
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  for (const std::string form : {"lnk", "lnk/", "lnk//", "lnk/.", "lnk/sub/..", "file-lnk/"}) {
    SCOPED_TRACE(form);
    auto reply = client.invoke("plugin:fs|remove",
                               R"({"path":)" + json_text(box.home.string() + "/" + form) + "}");
    EXPECT_FALSE(reply.ok);
  }
  EXPECT_TRUE(fs::is_directory(box.home / "target"));
  EXPECT_EQ(read_file(box.home / "target.txt"), "kept");
  EXPECT_TRUE(fs::is_symlink(box.home / "lnk"));
}

// The store's open database and the files SQLite keeps beside it are never written, created or
// removed by the page, by any name that reaches them; the folder's other files are the page's.
TEST(PluginsHeadlessTest, TheOpenDatabaseIsNeverChanged) {
  Sandbox box;
  KarveloProcess::Options options = box.options({});
  options.env["XDG_DATA_HOME"] = (box.home / ".local" / "share").string();
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  const fs::path data = box.home / ".local" / "share" / "com.pembralic.karvelo" / "data";
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(data / "db.sqlite-wal"); }));
  fs::create_directory_symlink(data, box.home / "data-link");
  const std::string database = read_file(data / "db.sqlite");

  for (const fs::path& folder : {data, box.home / "data-link"}) {
    for (const char* name : {"db.sqlite", "db.sqlite-wal", "db.sqlite-shm", "db.sqlite-journal"}) {
      const fs::path file = folder / name;
      SCOPED_TRACE(file.string());
      auto written = write_text(client, file.string(), "garbage");
      EXPECT_FALSE(written.ok);
      EXPECT_NE(written.text.find("the open database and the files beside it are never changed"),
                std::string::npos)
          << written.text;
      for (const char* command : {"remove", "mkdir"}) {
        auto reply = client.invoke(std::string("plugin:fs|") + command,
                                   R"({"path":)" + json_text(file.string()) + "}");
        EXPECT_FALSE(reply.ok);
        EXPECT_NE(reply.text.find("never changed"), std::string::npos) << reply.text;
      }
    }
  }
  EXPECT_EQ(read_file(data / "db.sqlite"), database);
  EXPECT_TRUE(fs::exists(data / "db.sqlite-wal"));
  EXPECT_FALSE(fs::exists(data / "db.sqlite-journal"));
  EXPECT_TRUE(write_text(client, (data / "db.sqlite.txt").string(), "mine").ok);
}

TEST(PluginsHeadlessTest, ShellOpenClipboardAndOs) {
  Sandbox box;
  KarveloProcess process(box.options({}));
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  struct Case {
    const char* address;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.com/support?q=1", true},
      {"mailto:help@example.com", true},
      {"HTTP://example.com", true},
      {"tel:+4930123", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"http://", false},
      {"https://exa mple.com", false},
      {"ftp://example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto reply = client.invoke("plugin:shell|open", R"({"path":)" + json_text(c.address) + "}");
    EXPECT_EQ(reply.ok, c.opened) << reply.text;
    if (!c.opened) {
      EXPECT_NE(reply.text.find("shell open refused"), std::string::npos);
    }
  }
  EXPECT_FALSE(client.invoke("plugin:shell|open", R"({"path":"https://a.b","with":"sh"})").ok);
  // Exactly the accepted addresses reached the launcher. Its lines come through the process's
  // output, which the test reads on its own thread: wait for the last accepted one first.
  EXPECT_TRUE(process.wait_for_line("shell open: tel:+4930123"));
  std::vector<std::string> launches;
  for (const auto& line : process.lines()) {
    if (line.starts_with("shell open: ")) launches.push_back(line.substr(12));
  }
  EXPECT_EQ(launches,
            (std::vector<std::string>{"https://example.com/support?q=1", "mailto:help@example.com",
                                      "HTTP://example.com", "tel:+4930123"}));

  for (const char* command : {"write_text", "read_text"}) {
    auto reply =
        client.invoke(std::string("plugin:clipboard-manager|") + command, R"({"text":"x"})");
    EXPECT_TRUE(reply.text.ends_with(R"("the clipboard is not available: no display"})"))
        << reply.text;
  }
  EXPECT_EQ(client.invoke("plugin:os|platform", "{}").value.as_string(), "linux");
  EXPECT_EQ(client.invoke("plugin:os|family", "{}").value.as_string(), "unix");
  EXPECT_EQ(client.invoke("plugin:os|exe_extension", "{}").value.as_string(), "");
  EXPECT_EQ(client.invoke("plugin:os|locale", "{}").value.as_string(), "de-DE");
  EXPECT_FALSE(client.invoke("plugin:os|arch", "{}").value.as_string().empty());
  EXPECT_FALSE(client.invoke("plugin:os|hostname", "{}").ok);
}

TEST(PluginsHeadlessTest, WithoutADisplayDialogsAnswerNullAndExitEndsWithTheCode) {
  Sandbox box;
  KarveloProcess::Options options = box.options({});
  options.args = {"--headless"};
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.invoke("plugin:dialog|save", R"({"options":{}})").text.ends_with("null}"));
  EXPECT_TRUE(
      process.wait_for_line("dialog save: no display to show the file chooser on; answering none"));
  EXPECT_TRUE(client.invoke("plugin:process|exit", R"({"code":3})").ok);
  EXPECT_EQ(process.wait_for_exit(kStallWait), 3);
  EXPECT_TRUE(process.printed_in_order("window is closing", "exit") ||
              process.wait_for_line("exit"));
}

// A local process that tries to take a port for itself, binding it in a loop with
// SO_REUSEADDR and listening once it has it, until it is destroyed.
class PortSquatter {
 public:
  explicit PortSquatter(uint16_t port) : thread_([this, port] { run(port); }) {}
  ~PortSquatter() {
    stop_ = true;
    thread_.join();
  }
  bool took_the_port() const { return took_; }

 private:
  void run(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (!stop_) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(fd, 16) == 0) {
        took_ = true;
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> took_{false};
  std::thread thread_;
};

// The restart keeps the port (a squatter binding it meanwhile never gets it), the token, so the
// page's own address, and the variables of .env, except a loader variable, which never reaches
// the new process; the token is not readable in the new process's environment. A request sent
// once the old process has stopped serving waits for the new one.
TEST(PluginsHeadlessTest, RestartStartsTheSameProgramAgainInTheSameSession) {
  Sandbox box;
  write_file(box.root / ".env", "LLAMA_KARVELO_TEST_FROM_FILE=1\nLD_PRELOAD=" +
                                    (box.root / "libevil.so").string() + "\n");
  KarveloProcess::Options options = box.options({});
  options.working_dir = box.root;
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  const auto get = [&](const std::string& target) {
    return http_exchange(process.port(),
                         "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(process.port()) + "\r\nConnection: close\r\n\r\n",
                         kStallWait);
  };
  // Where the start address sends the page.
  const auto page_address = [&] {
    const std::string start = get("/?token=" + process.token());
    const auto at = start.find("\r\nLocation: ");
    return at == std::string::npos ? ""
                                   : start.substr(at + 12, start.find("\r\n", at + 2) - at - 12);
  };
  const std::string address = page_address();
  ASSERT_FALSE(address.empty());
  std::optional<PortSquatter> squatter(std::in_place, process.port());
  EXPECT_TRUE(client.invoke("plugin:process|restart", "{}").ok);
  ASSERT_TRUE(process.wait_for_line("exit"));
  const std::string during_restart = get(address);
  // The same process id, the same arguments: the headless front end listens again, at the same
  // address with the same token, so the open page is let in again.
  const auto deadline = std::chrono::steady_clock::now() + kStallWait;
  std::vector<std::string> listening;
  while (std::chrono::steady_clock::now() < deadline && listening.size() < 2) {
    listening.clear();
    for (const auto& line : process.lines()) {
      if (line.starts_with("karvelo: listening")) listening.push_back(line);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(listening.size(), 2u) << "the restarted process did not listen";
  EXPECT_EQ(listening[1], listening[0]);
  WsClient again(process.ipc_url());
  ASSERT_TRUE(again.connected());
  EXPECT_EQ(again.invoke("plugin:os|platform", "{}").value.as_string(), "linux");
  // The page's address is the same: the open tab's reload is the page's still.
  EXPECT_EQ(page_address(), address);
  EXPECT_TRUE(get(address).starts_with("HTTP/1.1 200"));
  EXPECT_TRUE(during_restart.starts_with("HTTP/1.1 200")) << during_restart;
  EXPECT_FALSE(squatter->took_the_port());
  squatter.reset();
  // The token is on no command line and not in the environment the new process started with.
  const std::string proc = "/proc/" + std::to_string(process.pid());
  EXPECT_EQ(read_file(proc + "/cmdline").find(process.token()), std::string::npos);
  const std::string environment = read_file(proc + "/environ");
  EXPECT_EQ(environment.find(process.token()), std::string::npos);
  EXPECT_NE(environment.find("LLAMA_KARVELO_TEST_FROM_FILE=1"), std::string::npos);
  EXPECT_EQ(environment.find("LD_PRELOAD="), std::string::npos);
  EXPECT_EQ(process.terminate(), 0);
}

TEST(PluginsHeadlessTest, NoFileChoosesTheSessionOfAFreshStart) {
  Sandbox box;
  const std::string planted = "0123456789abcdef0123456789abcdef";
  write_file(box.root / ".env", "KARVELO_HEADLESS_SESSION=\"45678 " + planted + "\"\n");
  KarveloProcess::Options options = box.options({});
  options.working_dir = box.root;
  KarveloProcess process(options);
  EXPECT_NE(process.token(), planted);
  EXPECT_NE(process.port(), 45678);
}

}  // namespace
}  // namespace karvelo::testing

namespace karvelo::testing {
namespace {

ReplyFrame write_range(WsClient& client, const fs::path& path, const std::string& options,
                       const std::string& bytes) {
  std::string headers = write_headers(path.string());
  headers.pop_back();
  headers += R"(,"options":)" + json_text(options) + "}";
  auto reply =
      client.wait_reply(client.send_binary_invoke("plugin:fs|write_file_range", headers, bytes));
  if (!reply) {
    ADD_FAILURE() << "no reply to the range " << options << " of " << path;
    return {};
  }
  return std::move(*reply);
}

// The names in `folder` but `kept`: what a write left beside its target.
std::vector<std::string> names_beside(const fs::path& folder, std::string_view kept) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != kept) names.push_back(entry.path().filename().string());
  }
  return names;
}

// A file sent in ranges replaces its target only when its last range lands: until then, and
// after any failure, the target holds what it held, and no temporary file stays behind.
TEST(PluginsHeadlessTest, ARangedWriteReplacesItsTargetOnlyWithItsLastRange) {
  Sandbox box;
  const fs::path folder = box.home / "work";
  const fs::path target = folder / "data.bin";
  write_file(target, "good old file");
  KarveloProcess process(box.options({}));
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  const std::string first(3 << 20, 'a');
  const std::string second("\x00\xFF tail", 7);
  auto started = write_range(client, target, R"({"offset":0})", first);
  ASSERT_TRUE(started.ok) << started.text;
  EXPECT_EQ(started.value.find("size")->number_text(), std::to_string(first.size()));
  EXPECT_EQ(read_file(target), "good old file");
  EXPECT_EQ(names_beside(folder, "data.bin").size(), 1u);
  auto ended = write_range(
      client, target, R"({"offset":)" + std::to_string(first.size()) + R"(,"last":true})", second);
  ASSERT_TRUE(ended.ok) << ended.text;
  EXPECT_EQ(ended.value.find("size")->number_text(), std::to_string(first.size() + 7));
  EXPECT_EQ(read_file(target), first + second);
  EXPECT_TRUE(names_beside(folder, "data.bin").empty());

  // A range that leaves a gap ends the write; the ranges after it find none under way.
  ASSERT_TRUE(write_range(client, target, R"({"offset":0})", "new").ok);
  auto gap = write_range(client, target, R"({"offset":5,"last":true})", "x");
  EXPECT_NE(gap.text.find("the range starts at 5, but the write holds 3 bytes"), std::string::npos)
      << gap.text;
  auto after = write_range(client, target, R"({"offset":3,"last":true})", "x");
  EXPECT_NE(after.text.find("no write of this file is under way"), std::string::npos) << after.text;
  // An abort discards what was sent.
  ASSERT_TRUE(write_range(client, target, R"({"offset":0})", "new").ok);
  EXPECT_TRUE(write_range(client, target, R"({"abort":true})", "").ok);
  EXPECT_EQ(read_file(target), first + second);
  EXPECT_TRUE(names_beside(folder, "data.bin").empty());

  // A file of one range is whole at once.
  const fs::path fresh = folder / "fresh.txt";
  ASSERT_TRUE(write_range(client, fresh, R"({"offset":0,"last":true})", "whole").ok);
  EXPECT_EQ(read_file(fresh), "whole");

  const struct {
    fs::path path;
    std::string options;
    std::string body;
    std::string reason;
  } refused[] = {
      {box.outside / "x.bin", R"({"offset":0,"last":true})", "x",
       "path not allowed by the fs scope"},
      {folder, R"({"offset":0,"last":true})", "x", "not a regular file"},
      {target, R"({"last":true})", "x", "invalid write options: no offset"},
      {target, R"({"offset":0,"last":true})", std::string((8 << 20) + 1, 'b'), "at most 8 MiB"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.path.string() + " " + row.options);
    auto reply = write_range(client, row.path, row.options, row.body);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find(row.reason), std::string::npos) << reply.text.substr(0, 300);
  }
  EXPECT_EQ(read_file(target), first + second);
  EXPECT_TRUE(fs::is_empty(box.outside));
}

// The temporaries of a ranged write in `folder` ("." + name + ".write-" + six characters).
std::vector<fs::path> temporaries_of(const fs::path& folder, const std::string& name) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("." + name + ".write-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// A ranged write cut off by a kill -9 leaves its temporary beside the target; a later process
// on the same folders removes it at its start, and only it: the unfinished write of a process
// that still runs lands whole, and files of the temporaries' name form that this program never
// made stay, of any age, inside the page's scope or outside it.
TEST(PluginsHeadlessTest, TheStartUpSweepRemovesOnlyWhatAKilledProcessLeft) {
  Sandbox box;
  const fs::path folder = box.home / "work";
  const auto year_old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  const std::vector<fs::path> users = {
      folder / ".thesis.write-draft1", folder / ".report.pdf.write-v2copy",
      folder / ".bashrc.write-000001", box.home / ".bash_history.write-backup",
      box.outside / ".notes.write-backup"};
  for (const fs::path& file : users) {
    write_file(file, "the user's");
    fs::last_write_time(file, year_old);
  }

  KarveloProcess killed(box.options({}));
  {
    WsClient client(killed.ipc_url());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(write_range(client, folder / "cut.bin", R"({"offset":0})", "cut off").ok);
  }
  const auto left = temporaries_of(folder, "cut.bin");
  ASSERT_EQ(left.size(), 1u);
  killed.kill();

  KarveloProcess running(box.options({}));
  WsClient client(running.ipc_url());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(write_range(client, folder / "live.bin", R"({"offset":0})", "first ").ok);
  ASSERT_EQ(temporaries_of(folder, "live.bin").size(), 1u);

  // The window beside a headless server: a second process on the same HOME and data folder.
  KarveloProcess second(box.options({}));
  WsClient beside(second.ipc_url());
  ASSERT_TRUE(beside.connected());
  ASSERT_TRUE(write_range(beside, folder / "other.bin", R"({"offset":0,"last":true})", "x").ok);
  ASSERT_TRUE(
      write_range(beside, box.home / "anything.txt", R"({"offset":0,"last":true})", "x").ok);
  EXPECT_TRUE(testing::eventually([&] { return !fs::exists(left.front()); }));
  EXPECT_EQ(temporaries_of(folder, "live.bin").size(), 1u);
  const auto landed =
      write_range(client, folder / "live.bin", R"({"offset":6,"last":true})", "last");
  EXPECT_TRUE(landed.ok) << landed.text;
  EXPECT_EQ(read_file(folder / "live.bin"), "first last");
  for (const fs::path& file : users) EXPECT_EQ(read_file(file), "the user's") << file;
}

// A name up to the system's limit is written; a path that names a folder ("dir/", "x/.") is
// no file's name and writes nothing, by either write.
TEST(PluginsHeadlessTest, WritesTakeNamesUpToTheLimitAndRefuseFolderForms) {
  Sandbox box;
  KarveloProcess process(box.options({}));
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  for (const std::size_t length : {241u, 242u, 255u}) {
    const fs::path file = box.home / std::string(length, 'n');
    SCOPED_TRACE(length);
    auto reply = write_text(client, file.string(), "long");
    EXPECT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(read_file(file), "long");
    fs::remove(file);
  }
  fs::create_directories(box.home / "dir");
  const std::string home = box.home.string();
  for (const std::string& path :
       {home + "/dir/", home + "/x.txt/.", home + "/x.txt/..", home + "/dir/."}) {
    SCOPED_TRACE(path);
    auto whole = write_text(client, path, "x");
    EXPECT_FALSE(whole.ok);
    EXPECT_NE(whole.text.find("not a file name"), std::string::npos) << whole.text;
    auto ranged = write_range(client, path, R"({"offset":0,"last":true})", "x");
    EXPECT_NE(ranged.text.find("not a file name"), std::string::npos) << ranged.text;
  }
  EXPECT_TRUE(fs::is_empty(box.home / "dir"));
  EXPECT_FALSE(fs::exists(box.home / "x.txt"));
}

}  // namespace
}  // namespace karvelo::testing
