// The hub searches in-process against a loopback server: what the settings change on the wire
// (no Authorization without a token, no request to a refused base address), the one-line
// failure texts, and a search command reading the application's settings.
#include "hub/hub_search.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <utility>

#include "commands/command_table.h"
#include "hub/hub_commands.h"
#include "json/parse.h"
#include "support/fake_app.h"
#include "support/http_test_server.h"

namespace karvelo::hub {
namespace {

using karvelo::testing::HttpTestServer;
using karvelo::testing::RecordedRequest;
using karvelo::testing::whole_answer;

TEST(HubSearchTest, AnEmptyTokenSendsNoAuthorization) {
  HttpTestServer server([](const RecordedRequest&) { return whole_answer(200, "[]"); });
  const HubSettings settings{server.base_url(), "", server.base_url()};
  const auto found = search_repositories(settings, Hub::kHuggingFace, "q");
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_TRUE(found->empty());
  EXPECT_EQ(server.requests().at(0).header("authorization"), std::nullopt);
}

TEST(HubSearchTest, ARefusedBaseAddressSendsNothing) {
  const HubSettings settings{"http://example.com", "hf_secret", "http://example.com"};
  for (const Hub hub : {Hub::kHuggingFace, Hub::kModelScope}) {
    const auto found = list_gguf_files(settings, hub, "o/r");
    ASSERT_FALSE(found.ok());
    EXPECT_NE(found.error().message().find("must be an https address"), std::string::npos);
  }
}

TEST(HubSearchTest, FailuresAreOneLineWithTheAddressAndTheCause) {
  HttpTestServer server([](const RecordedRequest&) { return whole_answer(200, "{\"error\":1}"); });
  const HubSettings settings{server.base_url(), "hf_secret", server.base_url()};
  const auto unreadable = list_gguf_files(settings, Hub::kHuggingFace, "o/r");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_TRUE(unreadable.error().message().starts_with("error decoding response body from url (" +
                                                       server.base_url() +
                                                       "/api/models/o/r?blobs=true): "))
      << unreadable.error().message();

  // An identifier with a line break cannot break the line; it never reaches the address.
  const HubSettings closed{"http://127.0.0.1:1", "hf_secret", "http://127.0.0.1:1"};
  const auto refused = list_gguf_files(closed, Hub::kModelScope, "o/\nr");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message().find('\n'), std::string::npos);
  EXPECT_TRUE(refused.error().message().starts_with("error sending request for url ("))
      << refused.error().message();
  EXPECT_EQ(refused.error().message().find("hf_secret"), std::string::npos);
}

// A repository whose card its author wrote with a text for "language" and a list for
// "base_model", as the hub passes it on, lists its files.
TEST(HubSearchTest, ARealModelCardListsItsRepository) {
  HttpTestServer server([](const RecordedRequest&) {
    return whole_answer(
        200, R"({"_id":"1","id":"o/m","private":false,"tags":[],"downloads":0,"likes":0,)"
             R"("modelId":"o/m","gated":false,"disabled":false,"spaces":[],"usedStorage":0,)"
             R"("gguf":{"total":1,"context_length":4096},)"
             R"("cardData":{"language":"en","base_model":["a/one","b/two"],"license":"other",)"
             R"("datasets":[{"name":"d"}],"model-index":[{"name":"m"}]},)"
             R"("siblings":[{"rfilename":"README.md"},{"rfilename":"q/m-Q4.gguf"}]})");
  });
  const HubSettings settings{server.base_url(), "", server.base_url()};
  const auto files = list_gguf_files(settings, Hub::kHuggingFace, "o/m");
  ASSERT_TRUE(files.ok()) << files.error().message();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->at(0).path, "q/m-Q4.gguf");
}

TEST(HubSearchTest, TheSearchCommandTakesTheApplicationsSettings) {
  HttpTestServer server([](const RecordedRequest&) {
    return whole_answer(200, R"([{"_id":"1","id":"o/a","gated":false,"likes":1,)"
                             R"("trendingScore":0,"private":false,"downloads":2,"tags":["gguf"],)"
                             R"("modelId":"o/a","siblings":[]}])");
  });
  karvelo::testing::FakeApp app;
  app.state().manage(
      std::make_shared<HubSettings>(HubSettings{server.base_url(), "hf_t", server.base_url()}));
  commands::CommandTable table;
  register_hub_commands(table);
  std::promise<std::pair<bool, std::string>> settled;
  commands::CommandRequest request{
      "search_model_repo", json::parse_value(R"({"keyword":"q","from":"huggingface"})").value(),
      commands::Reply([&](bool ok, std::string json) {
        settled.set_value({ok, std::move(json)});
      })};
  ASSERT_TRUE(commands::dispatch_command(table, request, app));
  auto answer = settled.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_EQ(answer.get(), std::pair(true, std::string(R"([{"repo_id":"o/a"}])")));
  EXPECT_EQ(server.requests().at(0).header("authorization"), "Bearer hf_t");
}

}  // namespace
}  // namespace karvelo::hub
