// The request gate over the program's access table: granted and refused keys, window labels,
// origins, own commands, and the fs and http scopes against a temporary folder tree with
// symbolic links.
#include "shell/access/access_gate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/temp_folder.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

using Route = GateDecision::Route;

// A folder tree for the fs scope: home (with a hidden folder and a link leading out), the
// application data (with a linked file leading out), the resource folder, a temporary folder and
// a folder outside all of them.
class ScopeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(folder_.path());
    for (const char* dir : {"home/docs", "home/.ssh", "data", "res/models", "tmp", "outside"}) {
      fs::create_directories(root_ / dir);
    }
    for (const char* file : {"home/docs/a.txt", "home/.ssh/id", "outside/secret"}) {
      std::ofstream(root_ / file) << "x";
    }
    fs::create_directory_symlink(root_ / "outside", root_ / "home/link");
    fs::create_symlink(root_ / "outside/secret", root_ / "data/escape");
    folders_.home = root_ / "home";
    folders_.app_data = root_ / "data";
    folders_.resource = root_ / "res";
    folders_.temp = root_ / "tmp";
  }

  std::string at(std::string_view relative) const { return (root_ / relative).string(); }

  GateDecision check(const AccessGate& gate, std::string_view command,
                     std::vector<std::string_view> paths = {},
                     std::vector<std::string_view> urls = {}) const {
    return gate.check({command, "main", "main", {OriginKind::kLocal, ""}, {paths, urls}});
  }

  karvelo::testing::TempFolder folder_{"karvelo-access"};
  fs::path root_;
  FsScopeFolders folders_;
};

// Whatever the table grants, it grants only to the window "main" of a page the program serves.
TEST(AccessTable, EveryGrantIsForTheMainWindowOfALocalPage) {
  const AccessTable table = build_access_table();
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.own_commands_checked);
  for (const auto& [key, grants] : table.allowed) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(parse_plugin_command(key).has_value());
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].origin, OriginKind::kLocal);
    ASSERT_EQ(grants[0].windows.size(), 1u);
    EXPECT_EQ(grants[0].windows[0].text(), "main");
    EXPECT_TRUE(grants[0].webviews.empty());
  }
  for (const auto& [id, scope] : table.command_scopes) EXPECT_TRUE(scope.deny.empty());
  EXPECT_TRUE(table.global_scopes.at("fs").deny.empty());
}

TEST_F(ScopeTree, GrantsTheCommandsThePageSends) {
  const AccessGate gate(build_access_table(), folders_);
  for (std::string_view key :
       {"plugin:app|name", "plugin:app|version", "plugin:clipboard-manager|write_text",
        "plugin:dialog|open", "plugin:dialog|save", "plugin:event|listen", "plugin:event|unlisten",
        "plugin:event|emit", "plugin:process|restart", "plugin:shell|open", "plugin:updater|check",
        "plugin:updater|download_and_install", "plugin:window|show", "plugin:window|minimize",
        "plugin:window|toggle_maximize", "plugin:window|close", "plugin:window|start_dragging",
        "plugin:window|internal_toggle_maximize"}) {
    SCOPED_TRACE(key);
    const GateDecision d = check(gate, key);
    EXPECT_EQ(d.route, Route::kPlugin);
    EXPECT_EQ(d.grants.size(), 1u);
    EXPECT_EQ("plugin:" + std::string(d.plugin) + "|" + std::string(d.command_name), key);
  }
  const GateDecision write = check(gate, "plugin:fs|write_text_file", {at("home/docs/chat.md")});
  EXPECT_EQ(write.route, Route::kPlugin) << write.refusal;
}

TEST_F(ScopeTree, RefusesKeysOutsideTheTable) {
  const AccessGate gate(build_access_table(), folders_);
  for (std::string_view key :
       {"plugin:os|hostname", "plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm",
        "plugin:webview|internal_toggle_devtools", "plugin:webview|get_all_webviews",
        "plugin:image|new", "plugin:image|from_bytes", "plugin:window|set_title",
        "plugin:Window|show", "plugin:window|Show", "plugin:window|show|x", "plugin:window|",
        "plugin:window", "plugin:", "plugin:|show"}) {
    SCOPED_TRACE(key);
    const GateDecision d = check(gate, key);
    EXPECT_EQ(d.route, Route::kRefused);
    EXPECT_EQ(d.refusal, "Command " + std::string(key) + " not allowed by ACL");
  }
}

TEST_F(ScopeTree, GrantsOnlyTheWindowMainFromALocalPage) {
  const AccessTable table = build_access_table();
  const AccessGate gate(table, folders_);
  const auto refusal = [&](std::string_view key, std::string_view window, std::string_view webview,
                           RequestOrigin origin) {
    return gate.check({key, window, webview, origin, {}}).refusal;
  };
  for (std::string_view window : {"second", "Main", "", "main ", "mainx"}) {
    SCOPED_TRACE(window);
    // The webview label does not stand in for the window: no grant has a webview pattern.
    EXPECT_EQ(refusal("plugin:window|show", window, "main", {}),
              "Command plugin:window|show not allowed by ACL");
  }
  // Every granted key is refused to a remote page, even in the window "main".
  for (const auto& [key, grants] : table.allowed) {
    SCOPED_TRACE(key);
    EXPECT_EQ(refusal(key, "main", "main", {OriginKind::kRemote, "https://evil.example/"}),
              "Command " + key + " not allowed by ACL");
  }
}

TEST_F(ScopeTree, OwnCommandsGoToDispatchUnchecked) {
  const AccessGate gate(build_access_table(), folders_);
  for (std::string_view name : {"greet", "llama_stream", "no_such_command", "Plugin:window|show"}) {
    SCOPED_TRACE(name);
    for (std::string_view window : {"main", "second"}) {
      const GateDecision d = gate.check({name, window, window, {}, {}});
      EXPECT_EQ(d.route, Route::kDispatch);
      EXPECT_TRUE(d.grants.empty());
    }
    // A page the shell does not serve reaches no command at all.
    const GateDecision remote =
        gate.check({name, "main", "main", {OriginKind::kRemote, "https://x/"}, {}});
    EXPECT_EQ(remote.route, Route::kRefused);
    EXPECT_EQ(remote.refusal, "Command " + std::string(name) + " not allowed by ACL");
  }
}

TEST_F(ScopeTree, FsPathsAreResolvedBeforeTheyAreMatched) {
  const AccessGate gate(build_access_table(), folders_);
  struct Case {
    std::string path;
    std::string resolved;  // empty: refused
  } cases[] = {
      {at("home"), at("home")},
      {at("home/docs/a.txt"), at("home/docs/a.txt")},
      {at("home/docs/new/deeper/file.md"), at("home/docs/new/deeper/file.md")},  // not there yet
      {at("home/docs/../docs/./a.txt"), at("home/docs/a.txt")},
      {at("home/docs/a.txt/"), at("home/docs/a.txt")},
      {at("home/docs/new/../b.txt"), at("home/docs/b.txt")},
      {at("data/db.sqlite"), at("data/db.sqlite")},
      {at("res/models/qwen/7b/MODEL.json"), at("res/models/qwen/7b/MODEL.json")},
      {at("tmp/x"), at("tmp/x")},
      {at("home/../outside/secret"), ""},  // $HOME/../ leaves the home folder
      {at("home/docs/../../outside/secret"), ""},
      {at("home/nothing/../../outside/secret"), ""},
      {at("home/link/secret"), ""},  // a linked folder leading out
      {at("home/link"), ""},
      {at("home/link/../../home/docs/a.txt"), ""},  // ".." after a link is taken physically
      {at("data/escape"), ""},                      // a linked file leading out
      {at("home/.ssh/id"), ""},                     // hidden entries need a pattern of their own
      {at("outside/secret"), ""},
      {at("homeless"), ""},
      {"/etc/passwd", ""},
      {"home/docs/a.txt", ""},  // relative
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const GateDecision d = check(gate, "plugin:fs|read_text_file", {c.path});
    if (!c.resolved.empty()) {
      EXPECT_EQ(d.route, Route::kPlugin) << d.refusal;
      ASSERT_EQ(d.resolved_paths.size(), 1u);
      EXPECT_EQ(d.resolved_paths[0], c.resolved);
    } else {
      EXPECT_EQ(d.route, Route::kRefused);
      EXPECT_EQ(d.refusal, "path not allowed by the fs scope: " + c.path);
    }
  }
  const std::string with_nul = at("home/docs/a.txt") + std::string(1, '\0') + "/../../../etc";
  EXPECT_EQ(check(gate, "plugin:fs|read_file", {with_nul}).route, Route::kRefused);
}

TEST_F(ScopeTree, EveryPathOfACommandMustPass) {
  const AccessGate gate(build_access_table(), folders_);
  const std::string inside = at("home/docs/a.txt"), outside = at("outside/secret");
  const GateDecision moved = check(gate, "plugin:fs|rename", {inside, at("data/a.txt")});
  EXPECT_EQ(moved.route, Route::kPlugin) << moved.refusal;
  EXPECT_EQ(moved.resolved_paths.size(), 2u);
  EXPECT_EQ(check(gate, "plugin:fs|copy_file", {inside, outside}).refusal,
            "path not allowed by the fs scope: " + outside);
  EXPECT_EQ(check(gate, "plugin:fs|read_file").refusal, "Command plugin:fs|read_file needs a path");
  // Commands on an open file's handle name no path.
  EXPECT_EQ(check(gate, "plugin:fs|read").route, Route::kPlugin);
}

TEST_F(ScopeTree, AFolderThatIsNotKnownAdmitsNothing) {
  FsScopeFolders only_data;
  only_data.app_data = folders_.app_data;
  const AccessGate gate(build_access_table(), only_data);
  EXPECT_EQ(check(gate, "plugin:fs|stat", {at("data/x")}).route, Route::kPlugin);
  for (std::string path : {std::string("/etc/passwd"), std::string("/"), at("home/docs/a.txt")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(check(gate, "plugin:fs|stat", {path}).route, Route::kRefused);
  }
}

// No scope is no permission: an fs path command that no scope covers is refused; only the
// explicit gate of plugin tests admits every path, and it still resolves each.
TEST_F(ScopeTree, AnFsPathWithoutAScopeIsRefused) {
  AccessTable unscoped = build_access_table();
  unscoped.global_scopes.erase("fs");
  const AccessGate gate(std::move(unscoped), folders_);
  const GateDecision refused = check(gate, "plugin:fs|read_file", {at("home/docs/a.txt")});
  EXPECT_EQ(refused.route, Route::kRefused);
  EXPECT_EQ(refused.refusal, "path not allowed by the fs scope: " + at("home/docs/a.txt"));
  EXPECT_EQ(check(gate, "plugin:fs|write_file_range", {at("home/x")}).route, Route::kRefused);

  const AccessGate& all = AccessGate::admitting_all();
  const GateDecision admitted = check(all, "plugin:fs|write_file", {at("outside/../tmp/x")});
  EXPECT_EQ(admitted.route, Route::kPlugin) << admitted.refusal;
  EXPECT_EQ(admitted.resolved_paths, std::vector<fs::path>{at("tmp/x")});
  EXPECT_EQ(check(all, "plugin:fs|write_file", {"relative"}).route, Route::kRefused);
  EXPECT_EQ(check(all, "plugin:fs|write_file").refusal,
            "Command plugin:fs|write_file needs a path");
}

// An own command that reads a page-named file passes the check of an fs read of that file:
// the read scope or a file picked in the open dialog, resolved as the command will read it.
TEST_F(ScopeTree, AnOwnCommandsFileIsCheckedAsAnFsRead) {
  ChosenPaths chosen;
  const AccessGate gate(build_access_table(), folders_, &chosen);
  const auto import = [&](std::vector<std::string_view> paths) {
    return check(gate, "copy_custom_model", std::move(paths));
  };
  const GateDecision inside = import({at("home/docs/../docs/a.txt")});
  EXPECT_EQ(inside.route, Route::kDispatch) << inside.refusal;
  ASSERT_EQ(inside.granted_files.size(), 1u);
  EXPECT_EQ(inside.granted_files[0].path(), at("home/docs/a.txt"));
  for (const std::string& path : {at("home/.ssh/id"), at("outside/secret"), at("data/escape"),
                                  std::string("/etc/hostname"), std::string("a.gguf")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(import({path}).refusal, "path not allowed by the fs scope: " + path);
  }
  EXPECT_EQ(import({}).refusal, "Command copy_custom_model needs a path");
  chosen.add_opened_file(at("outside/secret"));
  EXPECT_EQ(import({at("outside/secret")}).route, Route::kDispatch);
  // Picked for saving is not picked for reading.
  chosen.add_saved_file(at("home/.ssh/id"));
  EXPECT_EQ(import({at("home/.ssh/id")}).route, Route::kRefused);
  // Other own commands name no file and pass as before.
  EXPECT_EQ(check(gate, "model_list").route, Route::kDispatch);
}

TEST_F(ScopeTree, HttpUrlsMustMatchTheCommandScope) {
  const AccessTable table = build_access_table();
  std::string static_url = table.command_scopes.at(3).allow.back().value;
  ASSERT_TRUE(static_url.starts_with("https://") && static_url.ends_with("/*"));
  static_url.back() = 'x';
  const AccessGate gate(table, folders_);
  const std::string_view allowed[] = {"http://localhost:11434/api/chat", "http://127.0.0.1:8080/",
                                      static_url};
  for (std::string_view url : allowed) {
    SCOPED_TRACE(url);
    const GateDecision d = check(gate, "plugin:http|fetch", {}, {url});
    EXPECT_EQ(d.route, Route::kPlugin) << d.refusal;
  }
  for (std::string_view url :
       {"https://evil.example/", "file:///etc/passwd", "ftp://h/x", "http://h\\@x/", "not a url"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(check(gate, "plugin:http|fetch", {}, {url}).refusal,
              "url not allowed by the http scope: " + std::string(url));
  }
  EXPECT_EQ(check(gate, "plugin:http|fetch").refusal, "Command plugin:http|fetch needs a url");
  EXPECT_EQ(check(gate, "plugin:http|fetch_send").route, Route::kPlugin);
}

// An http fetch granted with no scope reaches no address: its URL is checked before the gate
// lets a command without scopes through, as an fs command's path is.
TEST_F(ScopeTree, AnHttpFetchGrantedWithoutAScopeReachesNoUrl) {
  AccessTable table;
  CommandGrant local;
  local.windows = {*GlobPattern::compile("main", GlobPattern::Mode::kLabel)};
  table.allowed["plugin:http|fetch"] = {local};
  const AccessGate gate(table, folders_);
  EXPECT_EQ(check(gate, "plugin:http|fetch", {}, {"http://127.0.0.1:8080/"}).refusal,
            "url not allowed by the http scope: http://127.0.0.1:8080/");
  EXPECT_EQ(check(gate, "plugin:http|fetch").refusal, "Command plugin:http|fetch needs a url");
}

// Tables of the shape the program does not use: command scopes that reach further than the
// global one, deny lists, a denied key, remote grants, checked own commands.
TEST_F(ScopeTree, CombinesScopesAndHonoursDenials) {
  AccessTable table;
  const auto main = *GlobPattern::compile("main", GlobPattern::Mode::kLabel);
  CommandGrant local;
  local.windows = {main};
  CommandGrant scoped = local;
  scoped.scope_id = 7;
  table.allowed["plugin:fs|stat"] = {local};
  table.allowed["plugin:fs|exists"] = {scoped};
  table.allowed["plugin:fs|remove"] = {local};
  table.denied["plugin:fs|remove"] = {local};
  table.command_scopes[7].allow = {{"path", "$APPDATA/**"}};
  table.global_scopes["fs"].allow = {{"path", "$HOME/**"}};
  table.global_scopes["fs"].deny = {{"path", "$HOME/docs/*"}};
  CommandGrant remote;
  remote.origin = OriginKind::kRemote;
  remote.remote_url = UrlPattern::compile("https://trusted.example/*");
  remote.windows = {main};
  table.allowed["plugin:app|name"] = {remote};
  table.own_commands_checked = true;
  table.allowed["greet"] = {local};
  const AccessGate gate(table, folders_);

  // Only the command scope of "exists" reaches the application data.
  EXPECT_EQ(check(gate, "plugin:fs|exists", {at("data/x")}).route, Route::kPlugin);
  EXPECT_EQ(check(gate, "plugin:fs|stat", {at("data/x")}).route, Route::kRefused);
  // A deny entry wins over every allow entry.
  EXPECT_EQ(check(gate, "plugin:fs|stat", {at("home/other")}).route, Route::kPlugin);
  EXPECT_EQ(check(gate, "plugin:fs|stat", {at("home/docs/a.txt")}).route, Route::kRefused);
  EXPECT_EQ(check(gate, "plugin:fs|exists", {at("home/docs/a.txt")}).route, Route::kRefused);
  // A denied key is refused whatever its grants say.
  EXPECT_EQ(check(gate, "plugin:fs|remove", {at("home/other")}).refusal,
            "Command plugin:fs|remove not allowed by ACL");
  // A remote grant admits the pages its pattern names, and no local page.
  const auto app_name = [&](RequestOrigin origin) {
    return gate.check({"plugin:app|name", "main", "main", origin, {}}).route;
  };
  EXPECT_EQ(app_name({OriginKind::kRemote, "https://trusted.example/app"}), Route::kPlugin);
  EXPECT_EQ(app_name({OriginKind::kRemote, "https://evil.example/app"}), Route::kRefused);
  EXPECT_EQ(app_name({OriginKind::kLocal, ""}), Route::kRefused);
  // Checked own commands need a grant of their own.
  EXPECT_EQ(check(gate, "greet").route, Route::kDispatch);
  EXPECT_EQ(check(gate, "md5").refusal, "Command md5 not allowed by ACL");
}

TEST(ParsePluginCommand, SplitsTheKey) {
  struct Case {
    std::string_view name;
    std::optional<std::pair<std::string_view, std::string_view>> parts;
  } cases[] = {
      {"plugin:window|show", std::pair{"window", "show"}},
      {"plugin:clipboard-manager|write_text", std::pair{"clipboard-manager", "write_text"}},
      {"plugin:a|b|c", std::pair{"a", "b"}},
      {"plugin:a", std::pair{"a", ""}},
      {"plugin:", std::pair{"", ""}},
      {"greet", std::nullopt},
      {"Plugin:a|b", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_plugin_command(c.name);
    ASSERT_EQ(parsed.has_value(), c.parts.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->plugin, c.parts->first);
      EXPECT_EQ(parsed->command, c.parts->second);
    }
  }
}

TEST(FsScopeFolders, ComeFromTheProgramsFoldersAndTheEnvironment) {
  const karvelo::testing::TempFolder folder("karvelo-folders");
  const fs::path& root = folder.path();
  std::ofstream(root / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                         << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                         << "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n"
                                         << "XDG_DOCUMENTS_DIR=relative\n";
  setenv("HOME", "/home/u", 1);
  setenv("XDG_CACHE_HOME", "/var/cache/u", 1);
  setenv("TMPDIR", root.c_str(), 1);
  app::AppPaths paths;
  paths.app_data_dir = "/home/u/.local/share/com.pembralic.karvelo";
  paths.config_dir = root;
  paths.resource_dir = "/opt/karvelo";
  const FsScopeFolders f = FsScopeFolders::from_app_paths(paths);
  EXPECT_EQ(f.home, "/home/u");
  EXPECT_EQ(f.desktop, "/home/u/Schreibtisch");
  EXPECT_EQ(f.download, "/srv/downloads");
  EXPECT_EQ(f.document, "");
  EXPECT_EQ(f.temp, root);
  EXPECT_EQ(f.cache, "/var/cache/u");
  EXPECT_EQ(f.app_cache, "/var/cache/u/com.pembralic.karvelo");
  EXPECT_EQ(f.app_config, root / "com.pembralic.karvelo");
  EXPECT_EQ(f.app_data, paths.app_data_dir);
  EXPECT_EQ(f.resource, "/opt/karvelo");
  EXPECT_EQ(f.folder("$APPDATA"), &f.app_data);
  EXPECT_EQ(f.folder("$NOPE"), nullptr);
}

}  // namespace
}  // namespace karvelo::shell
