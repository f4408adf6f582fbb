// What the karvelo process takes from its environment for its requests: the proxy variables
// and the settings' proxy, also on the scheme's default port of the loopback address, and never
// the HTTP client's test seams, whether they stand in the environment or in a ".env" file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "json/writer.h"
#include "support/http_test_server.h"
#include "support/karvelo_process.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

HttpTestServer::Script always(ScriptedAnswer answer) {
  return [answer](const RecordedRequest&) { return answer; };
}

std::string crawl(WsClient& client, const std::string& url) {
  const auto reply = client.invoke("crawl_url", R"({"url":)" + json::to_json(url) + "}");
  EXPECT_TRUE(reply.ok) << reply.text;
  return reply.value.as_string();
}

class FetchEnvironmentTest : public ::testing::Test {
 protected:
  TempFolder folder_{"karvelo-fetch-env"};
  const fs::path& root_ = folder_.path();
};

// Each seam is offered through the environment or a ".env" file in the working folder, in both
// pairings; only the command-line options of the last run take effect. The probes: a loopback
// TLS server whose certificate only the seam's authority vouches for, and "localhost" pinned to
// 127.0.0.2, where nothing listens.
TEST_F(FetchEnvironmentTest, TheTestSeamsComeOnlyFromTheCommandLine) {
  const TlsIdentity identity = TlsIdentity::make(root_ / "tls");
  HttpTestServer tls_server(always(whole_answer(200, "trusted")), &identity);
  HttpTestServer plain_server(always(whole_answer(200, "resolved as usual")));
  const std::string ca = identity.certificate.string();
  const std::string pin = "localhost:" + std::to_string(plain_server.port()) + ":127.0.0.2";
  const std::string tls_url = tls_server.base_url() + "/";
  const std::string pinned_url = "http://localhost:" + std::to_string(plain_server.port()) + "/";

  struct Run {
    const char* name;
    std::map<std::string, std::string> env;
    std::string dotenv;
    std::vector<std::string> args;
    bool seams_apply;
  };
  const Run runs[] = {
      {"CA in the environment, pin in .env",
       {{"KARVELO_TEST_CA_FILE", ca}},
       "KARVELO_TEST_RESOLVE=" + pin + "\n",
       {"--headless"},
       false},
      {"pin in the environment, CA in .env",
       {{"KARVELO_TEST_RESOLVE", pin}},
       "KARVELO_TEST_CA_FILE=" + ca + "\n",
       {"--headless"},
       false},
      {"both as command-line options",
       {},
       "",
       {"--headless", "--test-ca-file", ca, "--test-resolve", pin},
       true},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    const fs::path work = root_ / "work";
    fs::remove_all(work);
    write_file(work / ".env", run.dotenv);
    KarveloProcess::Options options;
    options.root = root_ / "process";
    options.working_dir = work;
    options.env = run.env;
    options.args = run.args;
    KarveloProcess process(options);
    WsClient client(process.ipc_url());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(crawl(client, tls_url), run.seams_apply ? "trusted" : "");
    EXPECT_EQ(crawl(client, pinned_url), run.seams_apply ? "" : "resolved as usual");
  }
}

// A local proxy on port 80, the default port of its http:// address, carries fetch_stream's
// requests through the settings' proxy and crawl_url's through http_proxy.
TEST_F(FetchEnvironmentTest, ALoopbackProxyOnTheDefaultPortCarriesBothCommands) {
  HttpTestServer proxy(always(whole_answer(200, "via proxy")), nullptr, 80);
  if (!proxy.listening()) GTEST_SKIP() << "port 80 cannot be bound here";
  write_file(root_ / "config-home" / "com.pembralic.karvelo.settings" / "config.json",
             R"({"proxy":{"enabled":true,"protocol":"HTTP","server":"127.0.0.1","port":"80"}})");
  KarveloProcess::Options options;
  options.root = root_;
  options.env = {{"http_proxy", "http://127.0.0.1:80"}, {"no_proxy", ""}, {"NO_PROXY", ""}};
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());

  EXPECT_EQ(crawl(client, "http://crawl.example/page"), "via proxy");
  client.listen("fetch-stream-chunk", 1);
  const auto reply = client.invoke(
      "fetch_stream",
      R"({"id":"p","url":"http://stream.example/api","optionsStr":"[\"GET\",{},\"\"]"})");
  EXPECT_TRUE(reply.ok) << reply.text;
  std::string data;
  while (auto event = client.next_event(std::chrono::milliseconds(0))) {
    data += event->find("payload")->find("data")->as_string();
  }
  EXPECT_EQ(data, "via proxy");
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "http://crawl.example/page");
  EXPECT_EQ(requests[1].target, "http://stream.example/api");
}

}  // namespace
}  // namespace karvelo::testing
