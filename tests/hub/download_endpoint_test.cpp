// The download routine against a hub as a network presents it (hub_stand_in.h): where each
// address goes, which requests carry the token, that an address is tried once however url and
// url_cn name it, what a failure names, a file sent in a content coding, and the refusal of one
// part of a split model before any request.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "hub/hub_commands.h"
#include "hub_stand_in.h"
#include "json/parse.h"
#include "json/writer.h"
#include "models/split_part.h"
#include "support/content_codings.h"
#include "support/test_files.h"

namespace karvelo::hub {
namespace {

using testing::answer_head;
using testing::kToken;
using testing::whole_answer;

// What one request carried.
struct Seen {
  std::string host;
  std::optional<std::string> authorization;
  // Whole vectors of Seen are compared at once, so a missing request, an extra one or a changed
  // order fails a test just as a wrong host does.
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Seen. An absent header prints as "(none)", which tells it apart from an empty
// one.
void PrintTo(const Seen& seen, std::ostream* out) {
  *out << seen.host << " " << seen.authorization.value_or("(none)");
}

class DownloadEndpointTest : public testing::HubStandInTest {
 protected:
  // The server records requests over the whole test, so a caller notes the count before its
  // download and gets only what came later. Passing 0 covers the test from its start.
  std::vector<Seen> seen_since(std::size_t before) const {
    std::vector<Seen> seen;
    const auto requests = server_.requests();
    for (auto i = before; i < requests.size(); ++i) {
      // A request without a Host header is recorded with an empty host, while a missing
      // Authorization stays nullopt, so "no token sent" can be expected exactly.
      seen.push_back(
          {requests[i].header("host").value_or(""), requests[i].header("authorization")});
    }
    return seen;
  }
};

TEST_F(DownloadEndpointTest, AHubsOwnAddressGoesToItsEndpointAndOnlyThatEndpointSeesTheToken) {
  use_mirrors();
  // The server does not listen on the default https port, so the Host header carries the port and
  // each expected host needs it appended.
  const std::string p = ":" + port();
  const std::optional<std::string> bearer = std::string("Bearer ") + kToken;
  struct Case {
    const char* name;
    std::string url;
    std::vector<Seen> seen;
  };
  // The token is expected at the Hugging Face endpoint alone, not at the file host or the
  // ModelScope endpoint. The case with huggingface.co and the server's port is a different origin
  // from the portless address: it is not sent to the endpoint and gets no token.
  const Case cases[] = {
      {"huggingface.co through the endpoint, whose redirect to the file host carries no token",
       "https://huggingface.co/o/r/resolve/main/m.gguf",
       {{"hf-mirror.test" + p, bearer}, {"cdn.test" + p, std::nullopt}}},
      {"the public mirror's address through the endpoint that the user set",
       "https://hf-mirror.com/o/r/resolve/main/m.gguf",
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
    // Each case installs under its own name, t1 to t6, so a file left by an earlier case cannot
    // satisfy the content check.
    const std::string name = "t" + std::to_string(++tag);
    const auto before = server_.requests().size();
    // Both addresses are the same, so the choice between url and url_cn cannot change which hosts
    // are seen.
    const auto result = download(name, c.url, c.url);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(seen_since(before), c.seen);
    EXPECT_EQ(karvelo::testing::read_file(installed(name)), testing::kStandInModel);
  }
}

TEST_F(DownloadEndpointTest, AnAddressIsTriedOnceHoweverUrlAndUrlCnNameIt) {
  use_mirrors();
  // The second pair differs as text and becomes one address only once huggingface.co is replaced
  // by the endpoint. The check for a repeat therefore has to compare the addresses after that
  // replacement.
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
  // The first setting is the Hugging Face endpoint, the second its token and the third the
  // ModelScope endpoint. Both endpoints are plain http here, so the addresses of both hubs must
  // fail.
  use_settings({"http://example.com", kToken, "http://example.com"});
  for (const char* url : {"https://huggingface.co/o/r/resolve/main/m.gguf",
                          "https://modelscope.cn/models/o/r/resolve/master/m.gguf"}) {
    SCOPED_TRACE(url);
    const auto result = download("refused", url, url);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message().find("must be an https address"), std::string::npos)
        << result.error().message();
  }
  // Counted over both addresses: the refusal comes before a connection is used, so the token never
  // leaves in clear text.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadEndpointTest, WithoutAnEndpointOfTheUsersThePublicMirrorIsFetchedAsGiven) {
  // With the default endpoint in place, hf-mirror.com is a host like any other. In the first test
  // the same name was sent to the endpoint that the user had set.
  use_settings({std::string(kDefaultHuggingFaceEndpoint), "", origin("ms-mirror.test")});
  const auto result = download("as-given", origin("hf-mirror.com") + "/direct/m.gguf", "");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(seen_since(0), (std::vector<Seen>{{"hf-mirror.com:" + port(), std::nullopt}}));
}

// A failure names the address it broke at: the file host the hub sent the download on to. An
// empty url_cn is no address: nothing is tried after the first.
TEST_F(DownloadEndpointTest, AFailureNamesTheFileHostAndAnEmptyMirrorIsNotTried) {
  use_mirrors();
  // The hub's redirect carries a signed grant in its query, which no failure text shows.
  answer("/o/r/resolve/main/cut.gguf",
         {{{std::chrono::milliseconds(0),
            answer_head(302, {"Location: " + origin("cdn.test") + "/blob/broken?Signature=s3cret",
                              "Content-Length: 0"}),
            0}}});
  const auto result = download("cut", "https://huggingface.co/o/r/resolve/main/cut.gguf", "");
  ASSERT_FALSE(result.ok());
  // The closing bracket follows the path directly, so this also proves that the query was cut from
  // the address and not merely masked.
  EXPECT_TRUE(result.error().message().starts_with("request or response body error for url (" +
                                                   origin("cdn.test") + "/blob/broken): "))
      << result.error().message();
  EXPECT_EQ(result.error().message().find("s3cret"), std::string::npos);
  // One request to the hub and one to the file host account for both, which leaves none for a
  // second address.
  EXPECT_EQ(seen_since(0).size(), 2u);
}

// A file host may send the file in a content coding nobody asked for: the installed file is the
// file itself, and a coding that cannot be undone installs nothing.
TEST_F(DownloadEndpointTest, AFileSentCompressedIsInstalledAsTheFileItself) {
  use_mirrors();
  std::string model = karvelo::testing::gguf_model_head(200000);
  // Every seventh byte varies and the rest are 'x', so the data compresses well without being
  // uniform. The cast wraps large values: i = 259 is a multiple of 7 and gives byte 3.
  for (int i = 0; i < 200000; ++i) model += static_cast<char>(i % 7 == 0 ? i : 'x');
  // Only the /blob/ addresses are scripted here. The downloads below ask for /o/r/resolve/main/
  // and reach them through the hub's redirect.
  answer("/blob/zipped.gguf",
         whole_answer(200, karvelo::testing::gzip(model), {"Content-Encoding: gzip"}));
  answer("/blob/bad.gguf", whole_answer(200, "no gzip at all", {"Content-Encoding: gzip"}));

  const auto zipped = download("zipped", "https://huggingface.co/o/r/resolve/main/zipped.gguf", "");
  ASSERT_TRUE(zipped.ok()) << zipped.error().message();
  EXPECT_EQ(karvelo::testing::read_file(installed("zipped")), model);
  // The last request is the one to the file host. It offered no coding, so the gzip answer really
  // was unasked for.
  EXPECT_EQ(server_.requests().back().header("accept-encoding"), std::nullopt);

  const auto bad = download("bad", "https://huggingface.co/o/r/resolve/main/bad.gguf", "");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("/blob/bad.gguf)"), std::string::npos)
      << bad.error().message();
  // The check is on the model's folder, not just the file, so an empty folder left behind fails
  // too.
  EXPECT_FALSE(std::filesystem::exists(installed("bad").parent_path()));
}

// download_custom_model of one part of a split model: refused with the reason, no request sent,
// nothing written.
TEST_F(DownloadEndpointTest, APickOfAPartIsRefusedBeforeAnyRequest) {
  use_mirrors();
  commands::CommandTable table;
  register_hub_commands(table);
  const std::string url = "https://huggingface.co/o/r/resolve/main/Big-Q5-00001-of-00003.gguf";
  // The file name in the record is an ordinary one, so only the last part of the address can give
  // the model part away.
  models::Info param{url, url, "model.gguf", {}, "", {{""}}};
  const std::string arguments = R"({"id":"big","args":{"model":"custom","tag":"big",)"
                                R"("messages":[]},"param":)" +
                                models::write_info_json(param) + "}";
  // The reply may come from another thread, so it goes through a promise. The callback holds
  // settled by reference, so settled has to outlive it.
  std::promise<std::pair<bool, std::string>> settled;
  commands::CommandRequest request{"download_custom_model", json::parse_value(arguments).value(),
                                   commands::Reply([&](bool ok, std::string json) {
                                     settled.set_value({ok, std::move(json)});
                                   })};
  ASSERT_TRUE(commands::dispatch_command(table, request, app_));
  auto answer = settled.get_future();
  // This has to stop the test on a timeout, because get() below would otherwise block for as long
  // as no reply comes.
  ASSERT_EQ(answer.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  // The reply is JSON, so the refusal is expected as a quoted JSON string. The pair {1, 3} is read
  // from "00001-of-00003" in the address.
  EXPECT_EQ(answer.get(), std::pair(false, json::to_json(models::split_part_refusal(
                                               "Big-Q5-00001-of-00003.gguf", {1, 3}))));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(installed("big").parent_path()));
}

}  // namespace
}  // namespace karvelo::hub
