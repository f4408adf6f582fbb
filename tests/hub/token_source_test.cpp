// Where the Hugging Face token may go when a .env chooses some of the hub's settings: the .env
// loader records the variables it set, and the settings send the token only to an endpoint
// that its own source chose. Changes the process environment: a test executable of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/dotenv.h"
#include "hub/hub_search.h"
#include "hub/hub_settings.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace karvelo::hub {
namespace {

using karvelo::testing::HttpTestServer;
using karvelo::testing::RecordedRequest;
using karvelo::testing::TempFolder;
using karvelo::testing::whole_answer;

// The settings read from the environment after loading the .env of `folder` holding `text`,
// and what they printed on standard error.
std::pair<HubSettings, std::string> settings_after(const TempFolder& folder,
                                                   const std::string& text) {
  karvelo::testing::write_file(folder / ".env", text);
  EXPECT_EQ(app::load_dotenv(folder.path()), folder / ".env");
  ::testing::internal::CaptureStderr();
  HubSettings settings = HubSettings::from_environment();
  return {std::move(settings), ::testing::internal::GetCapturedStderr()};
}

TEST(HubTokenSource, TheTokenGoesOnlyToAnEndpointItsOwnSourceChose) {
  HttpTestServer server([](const RecordedRequest&) { return whole_answer(200, "[]"); });
  const std::string endpoint = "HF_ENDPOINT=" + server.base_url() + "\n";
  ::unsetenv("HF_ENDPOINT");
  ::setenv("HF_TOKEN", "hf_users_own", 1);

  // A cloned folder's .env names an endpoint; the user's token comes from the environment.
  const TempFolder cloned("karvelo-dotenv");
  const auto [withheld, said] = settings_after(cloned, endpoint);
  EXPECT_EQ(withheld.huggingface_endpoint, server.base_url());
  EXPECT_TRUE(withheld.huggingface_token.empty());
  EXPECT_EQ(said,
            "karvelo: HF_TOKEN is not sent: it comes from the environment, while "
            "HF_ENDPOINT comes from " +
                (cloned / ".env").string() + "\n");
  ASSERT_TRUE(search_repositories(withheld, Hub::kHuggingFace, "q").ok());
  EXPECT_EQ(server.requests().at(0).header("authorization"), std::nullopt);

  // One .env that names both: the token goes to its endpoint.
  ::unsetenv("HF_ENDPOINT");
  ::unsetenv("HF_TOKEN");
  const TempFolder own("karvelo-dotenv");
  const auto [sent, quiet] = settings_after(own, endpoint + "HF_TOKEN=hf_from_file\n");
  EXPECT_EQ(sent.huggingface_token, "hf_from_file");
  EXPECT_EQ(quiet, "");
  ASSERT_TRUE(search_repositories(sent, Hub::kHuggingFace, "q").ok());
  EXPECT_EQ(server.requests().at(1).header("authorization"), "Bearer hf_from_file");
  ::unsetenv("HF_ENDPOINT");

  // A token that would break its header line is not sent either.
  ::setenv("HF_TOKEN", "hf_x\r\nX-Added: 1", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(HubSettings::from_environment().huggingface_token.empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "karvelo: HF_TOKEN is not sent: it holds a blank or a control character\n");
  ::unsetenv("HF_TOKEN");
}

}  // namespace
}  // namespace karvelo::hub
