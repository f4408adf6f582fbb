// The import command reads only a file the gate granted: a request that reaches it without the
// gate's grant (a command the gate was not told reads a file, say) is refused and copies
// nothing, whatever path its arguments name.
#include "models/model_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <utility>

#include "commands/command_table.h"
#include "json/parse.h"
#include "json/writer.h"
#include "support/fake_app.h"
#include "support/test_files.h"

namespace karvelo::models {
namespace {

namespace fs = std::filesystem;

TEST(ModelCommandsTest, AnImportTheGateDidNotGrantCopiesNothing) {
  karvelo::testing::FakeApp app;
  const fs::path secret = app.paths().app_data_dir.parent_path() / "id_ed25519";
  karvelo::testing::write_file(secret, "a key");
  commands::CommandTable table;
  register_model_commands(table);
  const std::string args =
      R"({"args":{"model":"custom","tag":"key","messages":[]},"param":{"url":"","url_cn":"",)"
      R"("filename":)" +
      json::to_json(secret.string()) + R"(,"license":[],"template":"","params":{"stop":[""]}}})";
  std::promise<std::pair<bool, std::string>> answered;
  commands::CommandRequest request{"copy_custom_model", json::parse_value(args).value(),
                                   commands::Reply([&answered](bool ok, std::string json) {
                                     answered.set_value({ok, std::move(json)});
                                   })};
  ASSERT_TRUE(commands::dispatch_command(table, request, app));
  const auto [ok, reply] = answered.get_future().get();
  EXPECT_FALSE(ok);
  EXPECT_NE(reply.find("the file to import was not checked"), std::string::npos) << reply;
  EXPECT_FALSE(fs::exists(app.paths().app_data_dir / "models" / "custom" / "key" / "model.gguf"));
}

}  // namespace
}  // namespace karvelo::models
