// The six model store commands end to end over the WebSocket: each command's reply form on
// success and on failure, the catalogue refresh as the page sees it, and an import followed by
// the listing and a deletion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json/writer.h"
#include "llama/installed_fixture.h"
#include "support/karvelo_process.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

TEST(ModelCommandsTest, AnswersInEachCommandsReplyForm) {
  KarveloProcess process;
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  const fs::path models = process.app_data_dir() / "models";
  const fs::path source = process.root() / "picked.gguf";
  tools::write_fixture_model(llama::testing::fixture_spec({}), source);

  // A catalogue model whose installed record differs reads as the catalogue's record.
  fs::create_directories(models / "qwen" / "7b");
  std::ofstream(models / "qwen" / "7b" / "MODEL.json")
      << R"({"url":"old","url_cn":"","filename":"x","license":[],"template":"","params":{"stop":[]}})";
  const auto catalogue =
      client.invoke("model_info", R"({"args":{"model":"qwen","tag":"7b","messages":[]}})");
  ASSERT_TRUE(catalogue.ok) << catalogue.text;
  EXPECT_NE(catalogue.value.find("url")->as_string(), "old");

  const std::string param = R"({"url":"","url_cn":"","filename":")" + source.string() +
                            R"(","license":[],"template":"","params":{"stop":[""]}})";
  struct Case {
    const char* cmd;
    std::string args;
    bool ok;
    std::string value;  // the reply's JSON text
  };
  const Case cases[] = {
      {"model_info", R"({"args":{"model":"custom","tag":"mine","messages":[]}})", true, "null"},
      {"model_info", R"({"args":{"model":"custom","tag":".."}})", false,
       R"("invalid args `args` for command `model_info`: missing field `messages`")"},
      {"gguf_info", R"({"model":"custom","tag":"mine"})", true, "null"},
      {"list_custom_model_info", R"({"ignored":1})", true, "[]"},
      {"delete_model", R"({"model":"custom","tag":"mine"})", false, "null"},
      {"copy_custom_model",
       R"({"args":{"model":"custom","tag":"../x","messages":[]},"param":)" + param + "}", false,
       R"("Model not found")"},
      {"copy_custom_model",
       R"({"args":{"model":"custom","tag":"mine","messages":[]},"param":)" + param + "}", true,
       R"("")"},
      {"copy_custom_model",
       R"({"args":{"model":"custom","tag":"mine","messages":[]},"param":)" + param + "}", false,
       R"("model already exists")"},
      {"model_info", R"({"args":{"model":"custom","tag":"mine","messages":[]}})", true,
       R"({"url":"","url_cn":"","filename":"model.gguf","license":[],"template":"",)"
       R"("params":{"stop":[""]}})"},
      {"list_custom_model_info", "{}", true, R"(["mine"])"},
      {"delete_model", R"({"model":"custom","tag":"mine"})", true, R"("success")"},
      {"model_list", "{}", true, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args);
    const auto reply = client.invoke(c.cmd, c.args);
    EXPECT_EQ(reply.ok, c.ok);
    const std::string tail =
        std::string(c.ok ? R"("ok":true,"value":)" : R"("ok":false,"error":)") + c.value + "}";
    EXPECT_TRUE(reply.text.ends_with(tail)) << reply.text;
  }
  EXPECT_FALSE(fs::exists(models / "custom" / "mine"));
  EXPECT_FALSE(fs::exists(models / "x"));
}

TEST(ModelCommandsTest, ListsAnImportedModelWithItsDetails) {
  KarveloProcess process;
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  llama::testing::install_fixture(process.app_data_dir() / "models", "tiny",
                                  llama::testing::fixture_spec({}));
  const auto list = client.invoke("model_list", "{}");
  ASSERT_TRUE(list.ok) << list.text;
  ASSERT_EQ(list.value.as_array().size(), 1u);
  const json::JsonValue& item = list.value.as_array()[0];
  EXPECT_EQ(item.find("name")->as_string(), "custom:tiny");
  EXPECT_EQ(item.find("gguf")->find("family")->as_string(), "llama");
  EXPECT_EQ(item.find("gguf")->find("format")->as_string(), "gguf");
  const auto details = client.invoke("gguf_info", R"({"model":"custom","tag":"tiny"})");
  ASSERT_TRUE(details.ok);
  EXPECT_EQ(details.value, *item.find("gguf"));
}

// The import reads only what the user granted: a file picked in the open dialog or one the fs
// read scope allows. A key under a dot folder, a file outside every scope and a system file
// are refused before anything is created; the picked file, outside the scopes, is copied.
TEST(ModelCommandsTest, AnImportReadsOnlyAFileTheUserGranted) {
  TempFolder folder{"karvelo-import"};
  const fs::path root = folder.path();
  const fs::path home = root / "home";
  const fs::path outside = root / "outside";
  fs::create_directories(home / ".ssh");
  fs::create_directories(outside);
  fs::create_directories(root / "tmp");
  write_file(home / ".ssh" / "id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  write_file(outside / "secret.gguf", "not granted");
  const fs::path picked = outside / "picked.gguf";
  tools::write_fixture_model(llama::testing::fixture_spec({}), picked);
  std::ofstream(root / "dialogs.txt") << picked.string() << "\n";
  KarveloProcess::Options options;
  options.root = root;
  options.args = {"--headless", "--test-dialog-script", (root / "dialogs.txt").string()};
  options.env = {{"HOME", home.string()},
                 {"TMPDIR", (root / "tmp").string()},
                 {"DISPLAY", ""},
                 {"WAYLAND_DISPLAY", ""}};
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  const fs::path custom = process.app_data_dir() / "models" / "custom";

  const auto import = [&](const std::string& tag, const std::string& file) {
    return client.invoke("copy_custom_model",
                         R"({"args":{"model":"custom","tag":")" + tag +
                             R"(","messages":[]},"param":{"url":"","url_cn":"","filename":)" +
                             json::to_json(file) +
                             R"(,"license":[],"template":"","params":{"stop":[""]}}})");
  };
  const struct {
    std::string file;
    std::string refusal;
  } refused[] = {
      {(home / ".ssh" / "id_ed25519").string(), "path not allowed by the fs scope"},
      {(outside / "secret.gguf").string(), "path not allowed by the fs scope"},
      {"/etc/hostname", "path not allowed by the fs scope"},
      {(home / ".." / "outside" / "secret.gguf").string(), "path not allowed by the fs scope"},
      {"picked.gguf", "path not allowed by the fs scope"},
      // The picked file before the dialog picked it.
      {picked.string(), "path not allowed by the fs scope"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.file);
    const auto reply = import("stolen", row.file);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.text.find(row.refusal), std::string::npos) << reply.text;
  }
  const auto no_path = client.invoke(
      "copy_custom_model",
      R"({"args":{"model":"custom","tag":"stolen","messages":[]},"param":{"filename":1}})");
  EXPECT_NE(no_path.text.find("Command copy_custom_model needs a path"), std::string::npos)
      << no_path.text;
  EXPECT_FALSE(fs::exists(custom / "stolen"));

  const auto open = client.invoke("plugin:dialog|open", "{}");
  ASSERT_TRUE(open.ok) << open.text;
  const auto copied = import("picked", open.value.as_string());
  ASSERT_TRUE(copied.ok) << copied.text;
  EXPECT_EQ(read_file(custom / "picked" / "model.gguf"), read_file(picked));
}

}  // namespace
}  // namespace karvelo::testing
