// The hub listings against a hub as a network presents it (hub_stand_in.h): the parts of a split
// model marked as parts, a refusal's status named (with the token's part in a 401), an answer
// sent compressed unasked read, and a loopback endpoint reached directly while a proxy is set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "hub/hub_search.h"
#include "hub_stand_in.h"
#include "json/writer.h"
#include "support/content_codings.h"

namespace karvelo::hub {
namespace {

using karvelo::testing::gzip;
using testing::HttpTestServer;
using testing::kToken;
using testing::RecordedRequest;
using testing::whole_answer;

// A ModelScope file listing of (name, size) pairs.
std::string modelscope_files(const std::vector<std::pair<std::string, std::uint64_t>>& files) {
  std::string list;
  for (const auto& [name, size] : files) {
    if (!list.empty()) list += ",";
    list += R"({"CommittedDate":0,"InCheck":false,"IsLFS":true,"Mode":"33188","Name":")" + name +
            R"(","Path":"q/)" + name + R"(","Revision":"r","Sha256":"0","Size":)" +
            std::to_string(size) + R"(,"Type":"blob"})";
  }
  return R"({"Code":200,"Data":{"Files":[)" + list +
         R"(],"IsVisual":0,"LatestCommitter":{"AuthoredDate":0,"CommittedDate":0,)"
         R"("CreatedAt":0,"ParentIds":[]}},"Success":true})";
}

constexpr const char* kFilesTarget = "/api/v1/models/o/r/repo/files?Revision=master&Root=";

class HubListingTest : public testing::HubStandInTest {};

TEST_F(HubListingTest, ThePartsOfASplitModelAreListedAsPartsWithTheirTotalSize) {
  answer(kFilesTarget, whole_answer(200, modelscope_files({{"Big-00001-of-00003.gguf", 100},
                                                           {"Big-00002-of-00003.gguf", 200},
                                                           {"Big-00003-of-00003.gguf", 50},
                                                           {"small.gguf", 7}})));
  const auto files = list_gguf_files(mirrors(), Hub::kModelScope, "o/r", call());
  ASSERT_TRUE(files.ok()) << files.error().message();
  EXPECT_EQ(json::to_json(*files),
            R"([{"name":"Big-00001-of-00003.gguf","path":"q/Big-00001-of-00003.gguf","size":100,)"
            R"("split":{"part":1,"parts":3,"total_size":350}},)"
            R"({"name":"Big-00002-of-00003.gguf","path":"q/Big-00002-of-00003.gguf","size":200,)"
            R"("split":{"part":2,"parts":3,"total_size":350}},)"
            R"({"name":"Big-00003-of-00003.gguf","path":"q/Big-00003-of-00003.gguf","size":50,)"
            R"("split":{"part":3,"parts":3,"total_size":350}},)"
            R"({"name":"small.gguf","path":"q/small.gguf","size":7,"split":null}])");
  EXPECT_EQ(server_.requests().at(0).header("host"), "ms-mirror.test:" + port());

  // Hugging Face gives the sizes in an answer asked for with its blobs.
  answer(
      "/api/models/o/r?blobs=true",
      whole_answer(
          200,
          R"({"_id":"1","id":"o/r","private":false,"tags":[],"downloads":0,"likes":0,)"
          R"("modelId":"o/r","gated":false,"disabled":false,"spaces":[],"usedStorage":0,)"
          R"("gguf":{"total":1,"context_length":2},"siblings":[{"rfilename":"README.md","size":3},)"
          R"({"rfilename":"Q5/Big-00001-of-00002.gguf","size":10,"blobId":"b"},)"
          R"({"rfilename":"Q5/Big-00002-of-00002.gguf","size":20}]})"));
  const auto hf = list_gguf_files(mirrors(), Hub::kHuggingFace, "o/r", call());
  ASSERT_TRUE(hf.ok()) << hf.error().message();
  EXPECT_EQ(json::to_json(*hf),
            R"([{"name":"Big-00001-of-00002.gguf","path":"Q5/Big-00001-of-00002.gguf","size":10,)"
            R"("split":{"part":1,"parts":2,"total_size":30}},)"
            R"({"name":"Big-00002-of-00002.gguf","path":"Q5/Big-00002-of-00002.gguf","size":20,)"
            R"("split":{"part":2,"parts":2,"total_size":30}}])");

  // A listing that holds only some of the parts, or a part without its size, knows no total.
  const std::vector<std::vector<std::pair<std::string, std::uint64_t>>> partial = {
      {{"Big-00001-of-00003.gguf", 100}, {"Big-00003-of-00003.gguf", 50}},
      {{"Big-00001-of-00002.gguf", 100}, {"Big-00001-of-00002.gguf", 100}},
      {{"Big-00001-of-00002.gguf", 100}, {"Big-00002-of-00002.gguf", 0}},
  };
  for (const auto& listing : partial) {
    answer(kFilesTarget, whole_answer(200, modelscope_files(listing)));
    const auto some = list_gguf_files(mirrors(), Hub::kModelScope, "o/r", call());
    ASSERT_TRUE(some.ok()) << some.error().message();
    for (const RepoFileItem& item : *some) {
      SCOPED_TRACE(item.name);
      ASSERT_TRUE(item.split);
      EXPECT_EQ(item.split->total_size, 0u);
    }
  }
}

// A search or listing answered with another status than 2xx fails with it and the hub's own
// text; a 429 says when to try again; the Hugging Face endpoint's 401 and 403 tell of the token
// (sent, held back, or none, where a search has no repository); a web page in place of the
// hub's answer is said to be one.
TEST_F(HubListingTest, ARefusalNamesItsStatusTheHubsTextAndTheToken) {
  answer("/api/models/o/gated?blobs=true", whole_answer(401, R"({"error":"Access restricted"})"));
  answer("/api/models/o/forbidden?blobs=true", whole_answer(403, "{}"));
  answer(
      "/api/models/o/busy?blobs=true",
      whole_answer(429, R"({"error":"You have exceeded our hourly quotas"})", {"Retry-After: 30"}));
  answer("/api/models/o/page?blobs=true", whole_answer(200, "\n<!doctype html><p>Hub</p>"));
  answer("/api/v1/models/o/gone/repo/files?Revision=master&Root=", whole_answer(404, "<html>"));
  const std::string hf = origin("hf-mirror.test") + "/api/models/o/";
  HubSettings withheld = mirrors("");
  withheld.token_withheld = "it comes from the environment, while HF_ENDPOINT comes from /p/.env";
  struct Case {
    const char* name;
    HubSettings settings;
    Hub hub;
    const char* repo;
    std::string reason;
  };
  const Case cases[] = {
      {"401 without a token", mirrors(""), Hub::kHuggingFace, "o/gated",
       "401 Unauthorized from url (" + hf +
           "gated?blobs=true): Access restricted; the repository may need an access token "
           "(HF_TOKEN)"},
      {"401 with a token", mirrors(), Hub::kHuggingFace, "o/gated",
       "401 Unauthorized from url (" + hf +
           "gated?blobs=true): Access restricted; the access token (HF_TOKEN) was not accepted"},
      {"401 with the token held back", withheld, Hub::kHuggingFace, "o/gated",
       "401 Unauthorized from url (" + hf +
           "gated?blobs=true): Access restricted; HF_TOKEN is set but was not sent: it comes "
           "from the environment, while HF_ENDPOINT comes from /p/.env"},
      {"403 with a token", mirrors(), Hub::kHuggingFace, "o/forbidden",
       "403 Forbidden from url (" + hf +
           "forbidden?blobs=true); the access token (HF_TOKEN) was not accepted"},
      {"429 with the hub's text", mirrors(), Hub::kHuggingFace, "o/busy",
       "429 Too Many Requests from url (" + hf +
           "busy?blobs=true): You have exceeded our hourly quotas; try again in 30 s"},
      {"a web page in place of the answer", mirrors(), Hub::kHuggingFace, "o/page",
       "error decoding response body from url (" + hf +
           "page?blobs=true): the endpoint answered a web page, not the hub's answer"},
      {"404 on ModelScope", mirrors(), Hub::kModelScope, "o/gone",
       "404 Not Found from url (" + origin("ms-mirror.test") +
           "/api/v1/models/o/gone/repo/files?Revision=master&Root=)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = list_gguf_files(c.settings, c.hub, c.repo, call());
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(files.error().message(), c.reason);
  }
  answer("/api/models?search=q&filter=gguf&limit=20&full=true&config=true",
         whole_answer(401, "{}"));
  const auto searched = search_repositories(mirrors(""), Hub::kHuggingFace, "q", call());
  ASSERT_FALSE(searched.ok());
  EXPECT_EQ(searched.error().message(),
            "401 Unauthorized from url (" + origin("hf-mirror.test") +
                "/api/models?search=q&filter=gguf&limit=20&full=true&config=true); the endpoint "
                "may need an access token (HF_TOKEN)");
}

// A mirror that serves its answers pre-compressed whatever the request asks.
TEST_F(HubListingTest, AnAnswerSentCompressedUnaskedIsRead) {
  answer(kFilesTarget, whole_answer(200, gzip(modelscope_files({{"m.gguf", 5}})),
                                    {"Content-Encoding: gzip", "Content-Type: application/json"}));
  const auto files = list_gguf_files(mirrors(), Hub::kModelScope, "o/r", call());
  ASSERT_TRUE(files.ok()) << files.error().message();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->at(0).size, 5u);
  EXPECT_EQ(server_.requests().at(0).header("accept-encoding"), std::nullopt);
}

// The process's proxy variables, set for one test.
class ProxyVariables {
 public:
  explicit ProxyVariables(const std::string& proxy) {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy"})
      setenv(name, proxy.c_str(), 1);
    for (const char* name : {"no_proxy", "NO_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) unsetenv(name);
  }
  ~ProxyVariables() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy"}) unsetenv(name);
  }
  ProxyVariables(const ProxyVariables&) = delete;
  ProxyVariables& operator=(const ProxyVariables&) = delete;
};

// The token sent to a loopback endpoint stays on the machine: no proxy sees the request.
TEST(HubProxyTest, ALoopbackEndpointIsReachedDirectlyWhileAProxyIsSet) {
  HttpTestServer proxy([](const RecordedRequest&) { return whole_answer(502, "proxy"); });
  HttpTestServer endpoint([](const RecordedRequest&) {
    return whole_answer(200, R"([{"_id":"1","id":"o/a","gated":false,"likes":1,)"
                             R"("trendingScore":0,"private":false,"downloads":2,"tags":[],)"
                             R"("modelId":"o/a","siblings":[]}])");
  });
  const ProxyVariables variables(proxy.base_url());
  const std::string port = std::to_string(endpoint.port());
  for (const std::string& base : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    SCOPED_TRACE(base);
    const auto found = search_repositories({base, testing::kToken, base}, Hub::kHuggingFace, "q");
    ASSERT_TRUE(found.ok()) << found.error().message();
    EXPECT_EQ(found->size(), 1u);
  }
  EXPECT_EQ(endpoint.requests().size(), 2u);
  EXPECT_EQ(endpoint.requests().at(0).header("authorization"),
            std::string("Bearer ") + testing::kToken);
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace karvelo::hub
