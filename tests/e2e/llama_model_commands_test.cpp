// The six model store commands end to end over the WebSocket: each command's reply form on
// success and on failure, the catalogue refresh as the page sees it, and an import followed by
// the listing and a deletion.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "llama/installed_fixture.h"
#include "support/karvelo_process.h"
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

}  // namespace
}  // namespace karvelo::testing
