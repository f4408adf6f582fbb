// The four hub commands end to end: the karvelo process, its catalogue and its hub settings
// pointing at a loopback server, driven over the headless WebSocket as the page drives it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>

#include "hub/records/answers.h"
#include "json/writer.h"
#include "support/eventually.h"
#include "support/gguf_model.h"
#include "support/http_test_server.h"
#include "support/karvelo_process.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;
using karvelo::testing::gguf_model;
using karvelo::testing::read_file;
using karvelo::testing::write_file;
using std::chrono::milliseconds;

constexpr uint64_t kHandler = 3;
const std::string kToken = "hf_abcdefghijklmnopqrstuvwxyzABCDEFGH";

// A whole model file, sent in three pieces.
const std::string kModel = gguf_model(9);
const ScriptedAnswer kPieces{{
    {milliseconds(0),
     answer_head(200, {"Content-Length: " + std::to_string(kModel.size())}) + kModel.substr(0, 24),
     0},
    {milliseconds(100), kModel.substr(24, 24), 0},
    {milliseconds(100), kModel.substr(48), 0},
}};
const std::string kModelDone = R"({"total": )" + std::to_string(kModel.size()) +
                               R"(, "completed": )" + std::to_string(kModel.size()) + "}";

std::string hf_model(const std::string& id) {
  return R"({"_id":"1","id":")" + id +
         R"(","gated":false,"likes":1,"trendingScore":0,"private":false,"downloads":2,)"
         R"("tags":["gguf"],"modelId":")" +
         id + R"(","siblings":[]})";
}

std::string hf_root(const std::vector<std::string>& files, bool with_gguf = true) {
  std::string siblings;
  for (const auto& f : files)
    siblings += (siblings.empty() ? "" : ",") + (R"({"rfilename":)" + json::to_json(f) + "}");
  return R"({"_id":"1","id":"o/r","private":false,"tags":[],"downloads":0,"likes":0,)"
         R"("modelId":"o/r","gated":"auto","disabled":false,)" +
         std::string(with_gguf ? R"("gguf":{"total":1,"context_length":2},)" : "") +
         R"("siblings":[)" + siblings + R"(],"spaces":[],"usedStorage":0})";
}

std::string ms_search(const std::vector<std::pair<std::string, std::string>>& path_names) {
  hub::modelscope::RepoRoot root;
  for (const auto& [path, name] : path_names) {
    hub::modelscope::RepoModelDetail model;
    model.path = path;
    model.name = name;
    root.data.model.models.push_back(std::move(model));
  }
  return json::to_json(root);
}

std::string ms_files(const std::vector<std::tuple<std::string, std::string, uint64_t>>& files) {
  hub::modelscope::FilesRoot root;
  for (const auto& [name, path, size] : files) {
    hub::modelscope::FilesFile file;
    file.name = name;
    file.path = path;
    file.size = size;
    root.data.files.push_back(std::move(file));
  }
  return json::to_json(root);
}

class HubCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<HttpTestServer>([](const RecordedRequest& request) {
      std::lock_guard lock(mutex_);
      for (const auto& [prefix, answer] : answers_) {
        if (request.target.starts_with(prefix)) return answer;
      }
      return whole_answer(404, "not scripted");
    });
    folder_ = std::make_unique<TempFolder>("karvelo-hub");
    root_ = folder_->path();
    const fs::path executable = KarveloProcess::stage_executable(root_ / "app");
    write_file(root_ / "app/models/tiny/q4/MODEL.json",
               "{\n  \"url\": \"" + server_->base_url() + "/pieces\",\n  \"url_cn\": \"" +
                   server_->base_url() +
                   "/cn\",\n  \"filename\": \"tiny.gguf\",\n"
                   "  \"license\": [],\n  \"template\": \"\",\n"
                   "  \"params\": {\"stop\": []}\n}\n");
    KarveloProcess::Options options;
    options.root = root_;
    options.executable = executable;
    options.env = {{"HF_ENDPOINT", server_->base_url()},
                   {"HF_TOKEN", kToken},
                   {"MODELSCOPE_ENDPOINT", server_->base_url() + "/"},
                   {"LANGUAGE", "en_US"},
                   {"NO_PROXY", "127.0.0.1"}};
    options_ = options;
    process_ = std::make_unique<KarveloProcess>(options);
  }
  static void TearDownTestSuite() {
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) {
      for (const auto& line : process_->lines()) std::cerr << "karvelo: " << line << "\n";
    }
    process_.reset();
    server_.reset();
    folder_.reset();
  }

  void SetUp() override {
    client_ = std::make_unique<WsClient>(process_->ipc_url());
    ASSERT_TRUE(client_->connected());
    client_->listen("fetch-stream-chunk", kHandler);
  }

  static void answer(const std::string& prefix, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[prefix] = std::move(answer);
  }
  static fs::path models() { return process_->app_data_dir() / "models"; }
  static std::string args(const std::string& model, const std::string& tag) {
    return R"({"model":")" + model + R"(","tag":")" + tag + R"(","messages":[]})";
  }
  std::string param(const std::string& url, const std::string& url_cn) const {
    return param_at(server_->base_url() + url, server_->base_url() + url_cn);
  }
  // The same with whole addresses.
  static std::string param_at(const std::string& url, const std::string& url_cn) {
    return R"({"params":{"stop":["</s>"]},"template":"t","license":["mit"],"filename":"m.gguf",)"
           R"("url_cn":)" +
           json::to_json(url_cn) + R"(,"url":)" + json::to_json(url) + "}";
  }

  struct Run {
    std::vector<std::string> progress;
    int finals = 0;
    ReplyFrame reply;
  };
  // Invokes a download and collects its chunks up to its final one, then its reply; calls
  // `on_progress` after each progress chunk.
  Run download(const std::string& cmd, const std::string& id, const std::string& args_json,
               const std::function<void(std::size_t)>& on_progress = {}) {
    Run run;
    const uint64_t request = client_->send_invoke(cmd, args_json);
    while (run.finals == 0) {
      auto event = client_->next_event(kStallWait);
      if (!event) {
        ADD_FAILURE() << "no final chunk";
        break;
      }
      const json::JsonValue* payload = event->find("payload");
      if (payload->find("id")->as_string() != id) continue;
      EXPECT_EQ(payload->find("status")->number_text(), "200");
      if (payload->find("done")->as_bool()) {
        EXPECT_EQ(payload->find("data")->as_string(), "");
        ++run.finals;
      } else {
        run.progress.push_back(payload->find("data")->as_string());
        if (on_progress) on_progress(run.progress.size());
      }
    }
    auto reply = client_->wait_reply(request);
    if (reply) run.reply = *reply;
    while (auto late = client_->next_event(milliseconds(200))) {
      EXPECT_NE(late->find("payload")->find("id")->as_string(), id) << "a chunk after the final";
    }
    return run;
  }
  static void expect_empty_reply(const ReplyFrame& reply) {
    EXPECT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(reply.value, json::JsonValue(""));
  }

  static std::unique_ptr<HttpTestServer> server_;
  static KarveloProcess::Options options_;  // of process_ and of others on the same folders
  static std::unique_ptr<KarveloProcess> process_;
  static std::unique_ptr<TempFolder> folder_;
  static fs::path root_;
  static std::mutex mutex_;  // guards answers_
  static std::map<std::string, ScriptedAnswer> answers_;
  std::unique_ptr<WsClient> client_;
};

std::unique_ptr<HttpTestServer> HubCommandsTest::server_;
KarveloProcess::Options HubCommandsTest::options_;
std::unique_ptr<KarveloProcess> HubCommandsTest::process_;
std::unique_ptr<TempFolder> HubCommandsTest::folder_;
fs::path HubCommandsTest::root_;
std::mutex HubCommandsTest::mutex_;
std::map<std::string, ScriptedAnswer> HubCommandsTest::answers_;

TEST_F(HubCommandsTest, ACatalogueDownloadReportsItsProgressAndInstallsTheCatalogueText) {
  answer("/pieces", kPieces);
  const auto run = download("download_model", "tiny:q4",
                            R"({"id":"tiny:q4","args":)" + args("tiny", "q4") + "}");
  ASSERT_FALSE(run.progress.empty());
  EXPECT_LE(run.progress.size(), 3u);
  EXPECT_EQ(run.progress.back(), kModelDone);
  EXPECT_EQ(run.finals, 1);
  expect_empty_reply(run.reply);
  EXPECT_EQ(read_file(models() / "tiny/q4/tiny.gguf"), kModel);
  EXPECT_EQ(read_file(models() / "tiny/q4/MODEL.json"),
            read_file(root_ / "app/models/tiny/q4/MODEL.json"));
}

TEST_F(HubCommandsTest, ADownloadWithoutACatalogueEntryIsRefusedAtOnceWithoutAChunk) {
  const auto reply =
      client_->invoke("download_model", R"({"id":"none:x","args":)" + args("none", "x") + "}");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, json::JsonValue("couldn't open: No such file or directory"));
  EXPECT_FALSE(client_->next_event(milliseconds(300)).has_value());
  EXPECT_FALSE(fs::exists(models() / "none"));
}

TEST_F(HubCommandsTest, ACustomDownloadInstallsOnceAndThenTheModelExists) {
  answer("/custom", kPieces);
  const std::string invoke = R"({"id":"My model","args":)" + args("custom", "mine") +
                             R"(,"param":)" + param("/custom", "/cn") + "}";
  const auto run = download("download_custom_model", "My model", invoke);
  ASSERT_FALSE(run.progress.empty());
  EXPECT_EQ(run.progress.back(), kModelDone);
  expect_empty_reply(run.reply);
  EXPECT_EQ(
      read_file(models() / "custom/mine/MODEL.json"),
      R"({"url":")" + server_->base_url() + R"(/custom","url_cn":")" + server_->base_url() +
          R"(/cn","filename":"m.gguf","license":["mit"],"template":"t","params":{"stop":["</s>"]}})");

  const auto again = client_->invoke("download_custom_model", invoke);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, json::JsonValue("model already exists"));
  EXPECT_FALSE(client_->next_event(milliseconds(300)).has_value());
}

TEST_F(HubCommandsTest, AnAbortWithTheIdStopsTheDownloadAndRemovesThePartials) {
  answer("/stall", {{{milliseconds(0), answer_head(200, {"Content-Length: 99"}) + "s", 0},
                     {milliseconds(60000), "", 0}}});
  answer("/cn", kPieces);
  const auto cn_before = server_->requests().size();
  const auto run = download("download_custom_model", "stopped",
                            R"({"id":"stopped","args":)" + args("custom", "stopped") +
                                R"(,"param":)" + param("/stall", "/cn") + "}",
                            [&](std::size_t count) {
                              if (count == 1) {
                                client_->emit("abort-fetch-stream", R"({"id":"other"})");
                                client_->emit("abort-fetch-stream", R"({"id":"stopped"})");
                              }
                            });
  EXPECT_EQ(run.progress, std::vector<std::string>{R"({"total": 99, "completed": 1})"});
  EXPECT_EQ(run.finals, 1);
  expect_empty_reply(run.reply);
  EXPECT_FALSE(fs::exists(models() / "custom/stopped")) << "nothing of the download is left";
  EXPECT_EQ(server_->requests().size(), cn_before + 1) << "no url_cn retry after an abort";
}

// A download cut off by a kill -9 leaves its record and its part file; a later process on the
// same folders removes both at its start.
TEST_F(HubCommandsTest, WhatADownloadKilledMidTransferLeftGoesAtTheNextStart) {
  answer("/killed", {{{milliseconds(0), answer_head(200, {"Content-Length: 99"}) + "s", 0},
                      {milliseconds(60000), "", 0}}});
  const fs::path tag = models() / "custom" / "killed";
  {
    KarveloProcess killed(options_);
    WsClient client(killed.ipc_url());
    ASSERT_TRUE(client.connected());
    client.listen("fetch-stream-chunk", kHandler);
    client.send_invoke("download_custom_model", R"({"id":"killed","args":)" +
                                                    args("custom", "killed") + R"(,"param":)" +
                                                    param("/killed", "/killed") + "}");
    ASSERT_TRUE(client.next_event(std::chrono::seconds(60))) << "no progress chunk";
    killed.kill();
  }
  ASSERT_TRUE(fs::exists(tag / "MODEL.json.temp"));
  ASSERT_TRUE(fs::exists(tag / "m.gguf.part"));
  const KarveloProcess next(options_);
  EXPECT_TRUE(eventually(
      [&] { return !fs::exists(tag / "MODEL.json.temp") && !fs::exists(tag / "m.gguf.part"); }));
}

// A port of this machine that nothing listens on.
uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A download that installs nothing rejects with the reason of the transfer that decided it,
// after its final chunk, and leaves no folder of its own; one that installs, and one the page
// aborts, answer "".
TEST_F(HubCommandsTest, ADownloadThatInstallsNothingRejectsWithTheDecidingTransfersReason) {
  answer("/ok", kPieces);
  answer("/short", {{{milliseconds(0), answer_head(200, {"Content-Length: 99"}) + "partial", 0}}});
  answer("/held", {{{milliseconds(0), answer_head(200, {"Content-Length: 99"}) + "s", 0},
                    {milliseconds(60000), "", 0}}});
  const std::string base = server_->base_url();
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/m.gguf";
  struct Case {
    const char* tag;
    std::string url, url_cn;
    std::string reason;  // a part of the rejection's text; empty: resolves ""
    bool abort = false;  // aborted after its first progress chunk
  };
  const Case cases[] = {
      {"not-found", base + "/gone", base + "/ok", "Download error: 404 Not Found"},
      {"no-url", "not a url", "not a url", "builder error: relative URL without a base"},
      {"refused", refused, refused, "Couldn't connect to server"},
      {"short", base + "/short", base + "/short", "request or response body error for url"},
      {"mirror-decides", base + "/short", base + "/gone", "Download error: 404 Not Found"},
      {"complete", base + "/short", base + "/ok", ""},
      {"aborted", base + "/held", base + "/ok", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto run = download(
        "download_custom_model", c.tag,
        R"({"id":")" + std::string(c.tag) + R"(","args":)" + args("custom", c.tag) +
            R"(,"param":)" + param_at(c.url, c.url_cn) + "}",
        [&](std::size_t count) {
          if (c.abort && count == 1) {
            client_->emit("abort-fetch-stream", R"({"id":")" + std::string(c.tag) + R"("})");
          }
        });
    EXPECT_EQ(run.finals, 1);
    if (c.reason.empty()) {
      expect_empty_reply(run.reply);
      continue;
    }
    EXPECT_FALSE(run.reply.ok);
    ASSERT_EQ(run.reply.value.kind(), json::JsonValue::Kind::kString) << run.reply.text;
    EXPECT_NE(run.reply.value.as_string().find(c.reason), std::string::npos) << run.reply.text;
    EXPECT_FALSE(fs::exists(models() / "custom" / c.tag)) << "a failed import leaves no folder";
  }
  EXPECT_TRUE(fs::exists(models() / "custom/complete/MODEL.json"));
}

TEST_F(HubCommandsTest, AFailingFirstAddressFallsBackToUrlCn) {
  answer("/broken", {{{milliseconds(0), answer_head(200, {"Content-Length: 99"}) + "partial", 0}}});
  answer("/mirror", kPieces);
  const auto run = download("download_custom_model", "fallback",
                            R"({"id":"fallback","args":)" + args("custom", "fallback") +
                                R"(,"param":)" + param("/broken", "/mirror") + "}");
  EXPECT_EQ(run.progress.back(), kModelDone);
  expect_empty_reply(run.reply);
  EXPECT_EQ(read_file(models() / "custom/fallback/m.gguf"), kModel);
}

TEST_F(HubCommandsTest, HuggingFaceSearchSendsTheEncodedKeywordAndTheToken) {
  answer("/api/models?search=",
         whole_answer(200, "[" + hf_model("o/a") + "," + hf_model("o/b") + "]"));
  const std::pair<const char*, const char*> cases[] = {
      {"llama 3", "llama+3"}, {"a/b~c", "a%2Fb%7Ec"}, {"Q4_K-M.*", "Q4_K-M.*"}, {"", ""},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& [keyword, encoded] : cases) {
    SCOPED_TRACE(keyword);
    const auto reply = client_->invoke(
        "search_model_repo",
        R"({"keyword":)" + json::to_json(std::string(keyword)) + R"(,"from":"huggingface"})");
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(json::to_json(reply.value), R"([{"repo_id":"o/a"},{"repo_id":"o/b"}])");
    const auto request = server_->requests().back();
    EXPECT_EQ(request.raw, "GET /api/models?search=" + std::string(encoded) +
                               "&filter=gguf&limit=20&full=true&config=true HTTP/1.1\r\nHost: "
                               "127.0.0.1:" +
                               std::to_string(server_->port()) +
                               "\r\nAccept: */*\r\nAuthorization: Bearer " + kToken + "\r\n\r\n");
    EXPECT_TRUE(process_->wait_for_line("keyword_encoded: " + std::string(encoded)));
  }
  EXPECT_TRUE(process_->wait_for_line("search_model_repo: keyword: llama 3, from: huggingface"));
  for (const auto& line : process_->lines()) EXPECT_EQ(line.find(kToken), std::string::npos);
}

TEST_F(HubCommandsTest, ModelScopeSearchPutsTheRequestBodyByteForByte) {
  answer("/api/v1/dolphin/models",
         whole_answer(200, ms_search({{"owner", "a"}, {"", "b"}, {"owner", "a"}})));
  const auto reply =
      client_->invoke("search_model_repo", R"({"keyword":"q\"\\ x/y","from":"modelscope"})");
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(json::to_json(reply.value),
            R"([{"repo_id":"owner/a"},{"repo_id":"/b"},{"repo_id":"owner/a"}])");
  const auto request = server_->requests().back();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "/api/v1/dolphin/models");
  EXPECT_EQ(request.body,
            R"({"PageSize":20,"PageNumber":1,"SortBy":"Default","Target":"","Criterion":)"
            R"([{"category":"libraries","predicate":"contains","values":["gguf"]}],)"
            R"("SingleCriterion":[],"Name":"q\"\\ x/y"})");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("authorization"), std::nullopt);
}

TEST_F(HubCommandsTest, FileListingsKeepOnlyGgufNamesInTheHubsOrder) {
  answer("/api/models/o/r?blobs=true",
         whole_answer(200, hf_root({"model.gguf", "sub/dir/Model-Q4.GGUF", "README.md", "a\\b.gguf",
                                    "x.Gguf", "x.gguf.part", "gguf", ".gguf", "model.gguf"})));
  auto reply = client_->invoke("search_model_files", R"({"repoId":"o/r","from":"huggingface"})");
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(json::to_json(reply.value),
            R"([{"name":"model.gguf","path":"model.gguf","size":0,"split":null},)"
            R"({"name":"Model-Q4.GGUF","path":"sub/dir/Model-Q4.GGUF","size":0,"split":null},)"
            R"({"name":"b.gguf","path":"a\\b.gguf","size":0,"split":null},)"
            R"({"name":".gguf","path":".gguf","size":0,"split":null},)"
            R"({"name":"model.gguf","path":"model.gguf","size":0,"split":null}])");
  EXPECT_EQ(server_->requests().back().header("authorization"), "Bearer " + kToken);

  answer("/api/v1/models/o/r/repo/files",
         whole_answer(200, ms_files({{"a.gguf", "dir/a.gguf", 18446744073709551615u},
                                     {"README.md", "README.md", 5}})));
  reply = client_->invoke("search_model_files", R"({"repoId":"o/r","from":"modelscope"})");
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(json::to_json(reply.value),
            R"([{"name":"a.gguf","path":"dir/a.gguf","size":18446744073709551615,"split":null}])");
  EXPECT_EQ(server_->requests().back().target,
            "/api/v1/models/o/r/repo/files?Revision=master&Root=");
}

TEST_F(HubCommandsTest, UnknownHubsAreRefusedWithNullAndUnreadableAnswersWithTheirReason) {
  const auto before = server_->requests().size();
  for (const char* from : {"HuggingFace", "modelscope ", ""}) {
    for (const auto& [cmd, key] :
         {std::pair{"search_model_repo", "keyword"}, std::pair{"search_model_files", "repoId"}}) {
      SCOPED_TRACE(std::string(cmd) + " from " + from);
      const auto reply = client_->invoke(cmd, std::string(R"({")") + key + R"(":"x","from":)" +
                                                  json::to_json(std::string(from)) + "}");
      EXPECT_FALSE(reply.ok);
      EXPECT_TRUE(reply.value.is_null()) << reply.text;
    }
    EXPECT_TRUE(process_->wait_for_line(std::string("from: ") + from));
  }
  EXPECT_EQ(server_->requests().size(), before) << "no request for an unknown hub";

  answer("/api/models?search=", whole_answer(401, R"({"error":"Invalid credentials"})"));
  answer("/api/models/o/nogguf?blobs=true", whole_answer(200, hf_root({"a.gguf"}, false)));
  answer("/api/v1/models/o/bad", whole_answer(200, R"({"Code":200,"Data":null})"));
  struct Failing {
    const char* command;
    const char* args_json;
    const char* reason;  // how the reason starts
  };
  const Failing failing[] = {
      {"search_model_repo", R"({"keyword":"x","from":"huggingface"})",
       "401 Unauthorized from url ("},
      {"search_model_files", R"({"repoId":"o/nogguf","from":"huggingface"})",
       "error decoding response body from url ("},
      {"search_model_files", R"({"repoId":"o/bad","from":"modelscope"})",
       "error decoding response body from url ("},
  };
  // A failed request or answer rejects with its reason, which the page shows.
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.args_json);
    const auto reply = client_->invoke(f.command, f.args_json);
    EXPECT_FALSE(reply.ok);
    ASSERT_EQ(reply.value.kind(), json::JsonValue::Kind::kString) << reply.text;
    EXPECT_TRUE(reply.value.as_string().starts_with(f.reason)) << reply.text;
  }
}

// The first language of the environment picks the mirror; the table of languages is the
// download routine's own test.
TEST(HubLocaleTest, AChineseMainlandLocaleDownloadsFromTheMirrorFirst) {
  HttpTestServer server([](const RecordedRequest& request) {
    return request.target == "/cn" ? kPieces : whole_answer(404, "");
  });
  for (const auto& [language, first] : {std::pair{"zh_CN.UTF-8", "/cn"}, {"zh_TW.UTF-8", "/url"}}) {
    SCOPED_TRACE(language);
    KarveloProcess::Options options;
    options.env = {{"LANGUAGE", language}, {"NO_PROXY", "127.0.0.1"}};
    KarveloProcess process(options);
    WsClient client(process.ipc_url());
    ASSERT_TRUE(client.connected());
    const auto before = server.requests().size();
    const auto reply = client.invoke(
        "download_custom_model",
        R"({"id":"l","args":{"model":"custom","tag":"l","messages":[]},"param":{"url":")" +
            server.base_url() + R"(/url","url_cn":")" + server.base_url() +
            R"(/cn","filename":"m.gguf","license":[],"template":"","params":{"stop":[]}}})");
    // "/url" answers 404, which installs nothing and says so.
    EXPECT_EQ(reply.ok, std::string(first) == "/cn") << reply.text;
    ASSERT_GT(server.requests().size(), before);
    EXPECT_EQ(server.requests()[before].target, first);
    std::string tag(language, 5);
    tag[2] = '-';
    EXPECT_TRUE(process.wait_for_line("locale: " + tag));
  }
}

}  // namespace
}  // namespace karvelo::testing
