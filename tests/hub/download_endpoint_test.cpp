// The download routine against a hub as a network presents it: one TLS stand-in answers under
// the names of the Hugging Face endpoint, huggingface.co, the ModelScope endpoint,
// modelscope.cn and the file host the hub redirects to (each pinned to it), and records each
// request's Host and Authorization. Where each address goes, which requests carry the token,
// and that an address is tried once however url and url_cn name it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hub/download.h"
#include "hub/hub_settings.h"
#include "models/info.h"
#include "net/http/http_test_seams.h"
#include "support/fake_app.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace karvelo::hub {
namespace {

using karvelo::testing::answer_head;
using karvelo::testing::FakeApp;
using karvelo::testing::HttpTestServer;
using karvelo::testing::RecordedRequest;
using karvelo::testing::ScriptedAnswer;
using karvelo::testing::TempFolder;
using karvelo::testing::TlsIdentity;
using karvelo::testing::whole_answer;

constexpr const char* kNames[] = {"hf-mirror.test", "huggingface.co", "ms-mirror.test",
                                  "modelscope.cn", "cdn.test"};
constexpr const char* kToken = "hf_secret";

// What one request carried.
struct Seen {
  std::string host;
  std::optional<std::string> authorization;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.host << " " << seen.authorization.value_or("(none)");
}

ScriptedAnswer answer_for(const RecordedRequest& request, std::uint16_t port) {
  // The hub answers a file with a redirect to its file host.
  if (request.target == "/o/r/resolve/main/m.gguf") {
    return {{{std::chrono::milliseconds(0),
              answer_head(302, {"Location: https://cdn.test:" + std::to_string(port) + "/blob/m",
                                "Content-Length: 0"}),
              0}}};
  }
  if (request.target == "/broken") {
    return {{{std::chrono::milliseconds(0), answer_head(200, {"Content-Length: 50"}) + "bro", 0}}};
  }
  return whole_answer(200, "abcdefghi");
}

class DownloadEndpointTest : public ::testing::Test {
 protected:
  DownloadEndpointTest()
      : identity_(TlsIdentity::make(
            tls_folder_.path(), std::vector<std::string>(std::begin(kNames), std::end(kNames)))),
        server_([this](const RecordedRequest& r) { return answer_for(r, server_.port()); },
                &identity_) {
    net::HttpTestSeams seams{identity_.certificate.string(), {}};
    for (const char* name : kNames) {
      seams.resolve.push_back(std::string(name) + ":" + port() + ":127.0.0.1");
    }
    app_.state().manage(std::make_shared<net::HttpTestSeams>(std::move(seams)));
  }
  ~DownloadEndpointTest() override {
    std::filesystem::remove_all(app_.paths().app_data_dir.parent_path().parent_path());
  }

  std::string port() const { return std::to_string(server_.port()); }
  // The application's hub settings, registered once per test.
  void use_settings(HubSettings settings) {
    app_.state().manage(std::make_shared<HubSettings>(std::move(settings)));
  }
  void use_mirrors() {
    use_settings({"https://hf-mirror.test:" + port(), kToken, "https://ms-mirror.test:" + port()});
  }
  HubResult<std::string> download(const std::string& tag, const std::string& url,
                                  const std::string& url_cn) {
    models::ModelArgs args;
    args.model = "custom";
    args.tag = tag;
    return download_with_progress(
        app_, tag, args, models::write_info_json({url, url_cn, "m.gguf", {"mit"}, "", {{}}}));
  }
  std::vector<Seen> seen_since(std::size_t before) const {
    std::vector<Seen> seen;
    const auto requests = server_.requests();
    for (auto i = before; i < requests.size(); ++i) {
      seen.push_back(
          {requests[i].header("host").value_or(""), requests[i].header("authorization")});
    }
    return seen;
  }

  TempFolder tls_folder_{"karvelo-hub-tls"};
  TlsIdentity identity_;
  HttpTestServer server_;
  FakeApp app_;
};

TEST_F(DownloadEndpointTest, AHubsOwnAddressGoesToItsEndpointAndOnlyThatEndpointSeesTheToken) {
  use_mirrors();
  const std::string p = ":" + port();
  const std::optional<std::string> bearer = std::string("Bearer ") + kToken;
  struct Case {
    const char* name;
    std::string url;
    std::vector<Seen> seen;
  };
  const Case cases[] = {
      {"huggingface.co through the endpoint, whose redirect to the file host carries no token",
       "https://huggingface.co/o/r/resolve/main/m.gguf",
       {{"hf-mirror.test" + p, bearer}, {"cdn.test" + p, std::nullopt}}},
      {"modelscope.cn through its endpoint",
       "https://modelscope.cn/models/o/r/resolve/master/m.gguf",
       {{"ms-mirror.test" + p, std::nullopt}}},
      {"the endpoint named directly",
       "https://hf-mirror.test" + p + "/direct/m.gguf",
       {{"hf-mirror.test" + p, bearer}}},
      {"another origin of huggingface.co's name, as given",
       "https://huggingface.co" + p + "/direct/m.gguf",
       {{"huggingface.co" + p, std::nullopt}}},
      {"another host, as given",
       "https://cdn.test" + p + "/direct/m.gguf",
       {{"cdn.test" + p, std::nullopt}}},
  };
  int tag = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "t" + std::to_string(++tag);
    const auto before = server_.requests().size();
    const auto result = download(name, c.url, c.url);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(seen_since(before), c.seen);
    EXPECT_EQ(karvelo::testing::read_file(app_.paths().app_data_dir / "models" / "custom" / name /
                                          "m.gguf"),
              "abcdefghi");
  }
}

TEST_F(DownloadEndpointTest, AnAddressIsTriedOnceHoweverUrlAndUrlCnNameIt) {
  use_mirrors();
  const std::pair<std::string, std::string> cases[] = {
      {"https://cdn.test:" + port() + "/broken", "https://cdn.test:" + port() + "/broken"},
      {"https://huggingface.co/broken", "https://hf-mirror.test:" + port() + "/broken"},
  };
  int tag = 0;
  for (const auto& [url, url_cn] : cases) {
    SCOPED_TRACE(url_cn);
    const auto before = server_.requests().size();
    const auto result = download("once" + std::to_string(++tag), url, url_cn);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(seen_since(before).size(), 1u);
    EXPECT_EQ(result.error().message().find("; then the mirror: "), std::string::npos)
        << result.error().message();
  }
}

TEST_F(DownloadEndpointTest, AnEndpointAHubRequestMayNotUseFailsItsAddressesWithNoRequest) {
  use_settings({"http://example.com", kToken, "http://example.com"});
  for (const char* url : {"https://huggingface.co/o/r/resolve/main/m.gguf",
                          "https://modelscope.cn/models/o/r/resolve/master/m.gguf"}) {
    SCOPED_TRACE(url);
    const auto result = download("refused", url, url);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message().find("must be an https address"), std::string::npos)
        << result.error().message();
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace karvelo::hub
