// The download routine in-process, against a loopback server of scripted answers: the chunks
// it sends, what it installs, what it leaves after each way a transfer ends, the mirror choice
// and the refusals that keep two downloads out of one folder.
#include "hub/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "commands/stream.h"
#include "json/parse.h"
#include "models/error.h"
#include "models/folder_claim.h"
#include "models/info.h"
#include "models/model_store.h"
#include "models/split_part.h"
#include "net/http/http_test_seams.h"
#include "shell/access/access_gate.h"
#include "support/content_codings.h"
#include "support/eventually.h"
#include "support/fake_app.h"
#include "support/gguf_model.h"
#include "support/http_test_server.h"
#include "support/test_files.h"

namespace karvelo::hub {
namespace {

namespace fs = std::filesystem;
using karvelo::testing::answer_head;
using karvelo::testing::AnswerStep;
using karvelo::testing::eventually;
using karvelo::testing::FakeApp;
using karvelo::testing::gguf_model;
using karvelo::testing::HttpTestServer;
using karvelo::testing::read_file;
using karvelo::testing::RecordedRequest;
using karvelo::testing::ScriptedAnswer;
using karvelo::testing::whole_answer;
using karvelo::testing::write_file;
using std::chrono::milliseconds;

// A whole model file, and an answer that sends it in three pieces.
const std::string kModel = gguf_model(9);
// The declared length is that of the whole model, sent as 24 bytes, 24 bytes and the rest, 100 ms
// apart. The last number of a step is how many filler bytes the server adds after the text; here
// it is 0.
const ScriptedAnswer kPieces{{
    {milliseconds(0),
     answer_head(200, {"Content-Length: " + std::to_string(kModel.size())}) + kModel.substr(0, 24),
     0},
    {milliseconds(100), kModel.substr(24, 24), 0},
    {milliseconds(100), kModel.substr(48), 0},
}};
// Three bytes come of the 50 declared, so the transfer breaks off before its end.
const ScriptedAnswer kBroken{
    {{milliseconds(0), answer_head(200, {"Content-Length: 50"}) + "bro", 0}}};
// The end of this body is marked only by the closing connection. The routine counts that as a
// failed transfer, since it could not tell a whole file from a cut one.
const ScriptedAnswer kNoLength{
    {{milliseconds(0), answer_head(200, {"Connection: close"}) + "x", 0}}};
// One byte of 50 comes and then nothing for a minute, which holds a download in its waiting state
// until a test aborts it.
const ScriptedAnswer kStall{{{milliseconds(0), answer_head(200, {"Content-Length: 50"}) + "s", 0},
                             {milliseconds(60000), "", 0}}};

// A byte every 50 ms for a minute.
ScriptedAnswer trickle() {
  // The first step already sends one byte and the loop adds 1199 more, which makes exactly the
  // 1200 declared.
  ScriptedAnswer answer{{{milliseconds(0), answer_head(200, {"Content-Length: 1200"}), 1}}};
  for (int i = 1; i < 1200; ++i) answer.steps.push_back({milliseconds(50), "", 1});
  return answer;
}

// The counts of a progress chunk's {"total": T, "completed": C}.
std::pair<std::uint64_t, std::uint64_t> progress_of(const commands::StreamChunkPayload& chunk) {
  // The type matches %llu, which std::uint64_t does not on every platform. Both start at 0, so a
  // chunk of another form gives zeros besides the failed expectation.
  unsigned long long total = 0, completed = 0;
  EXPECT_EQ(
      std::sscanf(chunk.data.c_str(), R"({"total": %llu, "completed": %llu})", &total, &completed),
      2)
      << chunk.data;
  return {total, completed};
}

// Tests script an answer for each path, run the real routine against the loopback server, and then
// look at three traces: the chunks emitted to the app, the files in the model folder and the
// requests the server recorded.
class DownloadTest : public ::testing::Test {
 protected:
  // The handler runs on the server's side while a test may still be adding answers, hence the
  // lock. The answer is copied out under it. A path without a script makes at() throw, so each
  // path a test expects to be fetched must be set first.
  DownloadTest()
      : server_([this](const RecordedRequest& request) {
          std::lock_guard lock(mutex_);
          return answers_.at(request.target);
        }) {}
  // The folder two levels above the app data folder is removed, with everything the downloads left
  // below it. The members are still alive while this body runs, so app_ can be asked for its
  // paths.
  ~DownloadTest() override {
    fs::remove_all(app_.paths().app_data_dir.parent_path().parent_path());
  }

  // A second call for the same path replaces its script for the requests that follow.
  void answer(const std::string& path, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  std::string url(const std::string& path) const { return server_.base_url() + path; }
  // Builds the record text that a download is given. The routine stores this text as it came, so
  // tests compare MODEL.json with it byte for byte.
  std::string info(const std::string& url_path, const std::string& url_cn_path,
                   const std::string& filename = "m.gguf") const {
    return models::write_info_json({url(url_path), url(url_cn_path), filename, {"mit"}, "", {{}}});
  }
  fs::path folder(const std::string& tag) const {
    return app_.paths().app_data_dir / "models" / "custom" / tag;
  }
  int requests_to(const std::string& path) const {
    int count = 0;
    // The whole request target is compared, so a query would make it a different path. Each match
    // adds 1.
    for (const auto& r : server_.requests()) count += r.target == path;
    return count;
  }
  // The chunks sent for `id`, in order.
  std::vector<commands::StreamChunkPayload> chunks(const std::string& id) const {
    // The list is built afresh from the app's events on every call, so a test can poll it while a
    // download runs on another thread.
    std::vector<commands::StreamChunkPayload> out;
    for (const auto& event : app_.events()) {
      if (event.name != commands::kStreamChunkEvent) continue;
      // A payload that does not parse is passed over without a failure, so tests must check that
      // the chunks they expect are there.
      auto chunk = json::parse<commands::StreamChunkPayload>(event.payload);
      if (chunk && chunk->id == id) out.push_back(std::move(chunk).value());
    }
    return out;
  }
  // Runs on the calling thread and returns when the routine has ended. Tests that must act during
  // a transfer call it from a thread of their own.
  HubResult<std::string> download(const std::string& id, const std::string& tag,
                                  const std::string& info_text, std::string model = "custom") {
    models::ModelArgs args;
    args.model = std::move(model);
    args.tag = tag;
    return download_with_progress(app_, id, args, info_text);
  }
  // The file names left in the model folder.
  std::set<std::string> files(const std::string& tag) const {
    std::set<std::string> names;
    std::error_code ignored;
    // With an error_code a missing folder gives an iterator already at its end. An empty set
    // therefore means either an empty folder or none at all.
    for (const auto& entry : fs::directory_iterator(folder(tag), ignored)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  FakeApp app_;
  std::mutex mutex_;  // guards answers_
  std::map<std::string, ScriptedAnswer> answers_;
  // Declared last so that it is destroyed first: its handler uses mutex_ and answers_, which must
  // outlive it.
  HttpTestServer server_;
};

TEST_F(DownloadTest, ProgressCountsUpToTheLengthAndACompleteTransferInstalls) {
  answer("/model.gguf", kPieces);
  const std::string text = info("/model.gguf", "/unused");
  ASSERT_TRUE(download("d", "t", text).ok());

  const auto sent = chunks("d");
  // The least possible is one progress chunk and the final one.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_TRUE(sent.back().done);
  std::uint64_t previous = 0;
  // The final chunk is left out, as it carries the end of the stream and not a count. Writing i +
  // 1 < size() also avoids the wrap that size() - 1 would give on an empty list.
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].status, 200);
    EXPECT_FALSE(sent[i].done);
    const auto [total, completed] = progress_of(sent[i]);
    EXPECT_EQ(total, kModel.size());
    // The comparison is strict and starts from 0, so neither a chunk of zero bytes nor a repeated
    // count may be sent.
    EXPECT_GT(completed, previous);
    previous = completed;
  }
  EXPECT_EQ(previous, kModel.size()) << "the last piece is told";
  EXPECT_EQ(read_file(folder("t") / "m.gguf"), kModel);
  EXPECT_EQ(read_file(folder("t") / "MODEL.json"), text);
  // An exact set shows that neither a partial file nor the temporary record stays behind.
  EXPECT_EQ(files("t"), (std::set<std::string>{"MODEL.json", "m.gguf"}));
  // The routine listens for aborts while it runs. A listener left over would outlive its download
  // and pile up with each new one.
  EXPECT_EQ(app_.listener_count(commands::kAbortStreamEvent), 0u);
  EXPECT_EQ(requests_to("/unused"), 0);
}

// A transfer that ends well but leaves no whole model installs nothing and says why: what is
// cut short (a coded stream, or a body whose length says less than the file holds) or is no
// model at all. The folders the download made go again.
TEST_F(DownloadTest, AFileThatIsNotAWholeModelIsRefusedAndNothingIsInstalled) {
  const std::string model = gguf_model(4096, std::nullopt);
  // The answer declares the length of the cut stream, so the transfer itself ends well and only
  // the decoder can notice that the end is missing.
  const auto cut = [](const std::string& coded) { return coded.substr(0, coded.size() / 2); };
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string reason;
  };
  // In the first case the body is 9 bytes short, and the tensor's end shows it: 'w' should reach
  // the full model size. The case with "tail" holds a complete model, yet is refused because bytes
  // follow the end of the coding.
  const Case cases[] = {
      {"a plain body shorter than the file", whole_answer(200, model.substr(0, model.size() - 9)),
       "the download is incomplete: tensor 'w' ends at byte " + std::to_string(model.size()) +
           " of a file of " + std::to_string(model.size() - 9) + " bytes"},
      {"a gzip-coded model cut short",
       whole_answer(200, cut(karvelo::testing::gzip(model)), {"Content-Encoding: gzip"}),
       "the body ends before the end of its gzip coding"},
      {"a br-coded model cut short",
       whole_answer(200, cut(karvelo::testing::brotli(model)), {"Content-Encoding: br"}),
       "the body ends before the end of its br coding"},
      {"a gzip stream with bytes after its end",
       whole_answer(200, karvelo::testing::gzip(model) + "tail", {"Content-Encoding: gzip"}),
       "the body goes on after the end of its gzip coding"},
      {"no model at all", whole_answer(200, "abcdefghi"),
       "the download is incomplete: not a GGUF file"},
  };
  int tag = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "w" + std::to_string(++tag);
    answer("/" + name, c.answer);
    const auto result = download(name, name, info("/" + name, "/" + name));
    // Checked before the result, so a folder left behind is reported even when the case goes wrong
    // and is skipped below.
    EXPECT_FALSE(fs::exists(folder(name))) << "nothing is left of the download";
    // A wrongly successful result has no error to read, so the case is recorded as failed and the
    // loop goes on with the next.
    if (result.ok()) {
      ADD_FAILURE() << "installed";
      continue;
    }
    EXPECT_NE(result.error().message().find(c.reason), std::string::npos)
        << result.error().message();
    ASSERT_FALSE(chunks(name).empty());
    EXPECT_TRUE(chunks(name).back().done);
  }
}

// One part of a split model is refused by what it holds, whatever name it arrives under, with
// the reason an import gives, and leaves no folder.
TEST_F(DownloadTest, APartOfASplitModelIsRefusedByItsMetadataUnderAnyName) {
  // The split index in the metadata counts from 0 and the refusal counts from 1: index 0 of 3 is
  // reported as part 1 of 3.
  answer("/part", whole_answer(200, gguf_model(64, karvelo::testing::GgufSplit{0, 3})));
  int tag = 0;
  // None of these names has the usual lower-case form with five digits on each side, such as
  // "-00001-of-00003.gguf". Only the metadata can lead to the refusal.
  for (const char* name : {"m.gguf", "renamed-1-of-3.gguf", "UPPER-00001-OF-00003.GGUF",
                           "six-000001-of-000003.gguf"}) {
    SCOPED_TRACE(name);
    const std::string id = "p" + std::to_string(++tag);
    const auto result = download(id, id, info("/part", "/part", name));
    EXPECT_FALSE(fs::exists(folder(id)));
    // A wrong success is compared as the word "installed", so the failure output is readable and
    // error() is not called on a good result.
    EXPECT_EQ(result.ok() ? "installed" : result.error().message(),
              models::split_part_refusal(name, {1, 3}));
  }
}

// However small each read round is (one TLS record a round, as on a loaded machine), progress
// is told a few times a second: at most one chunk in each quarter second of the transfer, and
// the last piece's.
TEST_F(DownloadTest, ProgressIsToldAFewTimesASecondHoweverSmallTheReads) {
  // A gibibyte read 16384 bytes at a time takes 65536 rounds. One chunk for each read would go far
  // beyond the limit checked below.
  constexpr std::uint64_t kData = 1ull << 30;
  const std::string head = karvelo::testing::gguf_model_head(kData);
  answer("/big",
         {{{milliseconds(0),
            answer_head(200, {"Content-Length: " + std::to_string(head.size() + kData)}) + head,
            kData}}});
  // The seam has to be in the app's state before the download starts, as it sets the size of each
  // read of the transfer.
  app_.state().manage(std::make_shared<net::HttpTestSeams>(net::HttpTestSeams{.read_size = 16384}));
  const auto start = std::chrono::steady_clock::now();
  const auto result = download("big", "big", info("/big", "/big"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(fs::file_size(folder("big") / "m.gguf"), head.size() + kData);
  const auto quarters = std::chrono::duration_cast<milliseconds>(elapsed).count() / 250;
  // The 3 stands for the part of a quarter that the division drops, the last piece's chunk and the
  // final one. A transfer of 1100 ms has 4 full quarters, so up to 7 chunks are allowed.
  EXPECT_LE(chunks("big").size(), static_cast<std::size_t>(quarters) + 3)
      << "in " << std::chrono::duration_cast<milliseconds>(elapsed).count() << " ms";
  // Gives back the gigabyte of disk as soon as its size is checked, before the fixture clears the
  // rest.
  fs::remove(folder("big") / "m.gguf");
}

// A coded file's progress counts the coded bytes that came against the coded length, so it
// moves while the file comes (the decoded bytes would pass that length at once).
TEST_F(DownloadTest, ACodedDownloadsProgressCountsItsCodedBytes) {
  const std::string model = gguf_model(4 << 20);
  const std::string coded = karvelo::testing::gzip(model);
  // The two halves come 1500 ms apart, far more than the quarter second between progress chunks,
  // so the count at the half is told on its own.
  const std::size_t half = coded.size() / 2;
  answer("/coded", {{{milliseconds(0),
                      answer_head(200, {"Content-Length: " + std::to_string(coded.size()),
                                        "Content-Encoding: gzip"}) +
                          coded.substr(0, half),
                      0},
                     {milliseconds(1500), coded.substr(half), 0}}});
  ASSERT_TRUE(download("coded", "coded", info("/coded", "/coded")).ok());
  EXPECT_EQ(read_file(folder("coded") / "m.gguf"), model);
  const auto sent = chunks("coded");
  // These are the count at the half, the count at the end and the final chunk.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(progress_of(sent.front()),
            std::make_pair(std::uint64_t{coded.size()}, std::uint64_t{half}));
  // The last chunk only closes the stream, so the one before it holds the last count. Both of its
  // numbers are the coded size, although the installed file is the larger decoded one.
  EXPECT_EQ(progress_of(sent[sent.size() - 2]),
            std::make_pair(std::uint64_t{coded.size()}, std::uint64_t{coded.size()}));
}

// What nothing was installed for is the failure of the transfer that decided it.
TEST_F(DownloadTest, OnlyACompleteTransferReplacesAnEarlierInstall) {
  answer("/good", kPieces);
  answer("/missing", whole_answer(404, "no such file"));
  answer("/broken", kBroken);
  answer("/no-length", kNoLength);
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    std::string installed;  // the model file afterwards; "old" when nothing was installed
    int first_requests;
    int second_requests;
    std::string reason;  // a part of the failure's text; empty: the routine succeeds
  };
  // A 404 on the first address settles the download and url_cn is not asked. A transfer that
  // breaks off or declares no length moves on to url_cn, and if that fails too, the text gives
  // both reasons.
  const Case cases[] = {
      {"a 404 is not retried and installs nothing", "/missing", "/good", "old", 1, 0,
       "Download error: 404 Not Found"},
      {"a broken first transfer falls back to url_cn", "/broken", "/good", kModel, 1, 1, ""},
      {"no Content-Length falls back to url_cn", "/no-length", "/good", kModel, 1, 1, ""},
      {"two broken transfers install nothing, the first one's reason first", "/broken",
       "/no-length", "old", 1, 1,
       "; then the mirror: the response declares no Content-Length for " + url("/no-length")},
      {"url and url_cn alike: tried once", "/broken", "/broken", "old", 1, 1,
       "body error for url (" + url("/broken") + ")"},
      {"a 404 on the retry installs nothing", "/broken", "/missing", "old", 1, 1,
       "; then the mirror: Download error: 404 Not Found"},
  };
  int tag = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "t" + std::to_string(++tag);
    // Each case starts from an earlier install, so the test can tell "nothing was installed" from
    // "the old files were damaged or removed".
    write_file(folder(name) / "MODEL.json", "old record");
    write_file(folder(name) / "m.gguf", "old");
    const auto before = server_.requests().size();
    const auto result = download(name, name, info(c.first, c.second));
    if (c.reason.empty()) {
      EXPECT_TRUE(result.ok()) << result.error().message();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().message().find(c.reason), std::string::npos)
          << result.error().message();
      // After both addresses failed, the first one's reason comes first.
      if (c.reason.starts_with("; then the mirror: ")) {
        EXPECT_TRUE(result.error().message().starts_with(
            "request or response body error for url (" + url(c.first) + "): "))
            << result.error().message();
      }
    }
    EXPECT_EQ(read_file(folder(name) / "m.gguf"), c.installed);
    // Two truths are compared: the record is still the old one exactly when the model file is. A
    // new record beside an old model, or the reverse, fails.
    EXPECT_EQ(read_file(folder(name) / "MODEL.json") == "old record", c.installed == "old");
    EXPECT_EQ(files(name), (std::set<std::string>{"MODEL.json", "m.gguf"}));
    const auto chunks_sent = chunks(name);
    ASSERT_FALSE(chunks_sent.empty());
    EXPECT_TRUE(chunks_sent.back().done);
    // The stream closes once for the whole routine, even when two transfers ran. A final chunk
    // after the first would tell the listener too early that the download was over.
    EXPECT_EQ(std::count_if(chunks_sent.begin(), chunks_sent.end(), [](auto& k) { return k.done; }),
              1);
    const auto requests = server_.requests();
    int first = 0, second = 0;
    for (auto i = before; i < requests.size(); ++i) {
      first += requests[i].target == c.first;
      second += requests[i].target == c.second;
    }
    // With one path for both addresses, first and second count the same requests, so only the
    // first count says anything.
    if (std::string(c.first) == c.second) {
      EXPECT_EQ(first, c.first_requests);
    } else {
      EXPECT_EQ(first, c.first_requests);
      EXPECT_EQ(second, c.second_requests);
    }
  }
}

TEST_F(DownloadTest, ADownloadThatInstallsNothingTakesAwayTheEmptyFoldersItMade) {
  answer("/missing", whole_answer(404, "no such file"));
  answer("/broken", kBroken);
  // A neighbour under "custom" keeps that folder from being empty, so the clean-up has to stop at
  // the tag folder.
  write_file(folder("kept") / "m.gguf", "another model");
  const fs::path models = app_.paths().app_data_dir / "models";

  EXPECT_FALSE(download("a", "gone", info("/missing", "/missing")).ok());
  EXPECT_FALSE(fs::exists(folder("gone")));
  EXPECT_EQ(read_file(folder("kept") / "m.gguf"), "another model");

  // Here the model folder "fresh" is new as well, so two levels were made and both must go.
  EXPECT_FALSE(download("b", "t", info("/broken", "/broken"), "fresh").ok());
  EXPECT_FALSE(fs::exists(models / "fresh")) << "the new model folder and its tag folder go";
  EXPECT_TRUE(fs::exists(models / "custom"));
}

// An abort of another stream changes nothing (the transfer goes on telling its progress); one
// of its own ends the transfer, waiting or not, and leaves nothing. The product ends it within
// a second; the test waits for the end however long it takes.
TEST_F(DownloadTest, AnAbortWithTheIdEndsATransferAndRemovesThePartials) {
  answer("/stall", kStall);
  answer("/slow", trickle());
  answer("/cn", kPieces);
  for (const char* path : {"/stall", "/slow"}) {
    SCOPED_TRACE(path);
    // Skips the slash: "/stall" gives "stall", which serves as both the stream id and the tag.
    const std::string id = path + 1;
    // The result needs a value before the thread runs. An error as the start value means that
    // success below can only come from the download itself.
    HubResult<std::string> result = HubError("not run");
    // The thread writes result, which may be read only after the join. If an ASSERT leaves early,
    // the jthread still joins before the locals it refers to are gone.
    std::jthread runner([&] { result = download(id, id, info(path, "/cn")); });
    // The first chunk proves that the transfer is under way, so the aborts below hit it midway and
    // not before it began.
    ASSERT_TRUE(eventually([&] { return !chunks(id).empty(); }));
    app_.emit(commands::kAbortStreamEvent, R"({"id":"other"})");
    // The same id with a space after it: ids are compared exactly, with no trimming.
    app_.emit(commands::kAbortStreamEvent, R"({"id":")" + id + R"( "})");
    // Only the trickling answer can show that the transfer goes on, as the stalled one has nothing
    // more to tell. Two further chunks are awaited because one could have been on its way already.
    if (std::string(path) == "/slow") {
      const std::size_t told = chunks(id).size();
      EXPECT_TRUE(eventually([&] { return chunks(id).size() >= told + 2; }))
          << "another id changes nothing";
    }
    app_.emit(commands::kAbortStreamEvent, R"({"id":")" + id + R"("})");
    runner.join();
    // An abort asked for by its own id is a normal end and not a failure, though nothing is
    // installed.
    EXPECT_TRUE(result.ok());
    const auto sent = chunks(id);
    EXPECT_TRUE(sent.back().done);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& k) { return k.done; }), 1);
    EXPECT_EQ(requests_to("/cn"), 0) << "an abort never starts the url_cn retry";
    EXPECT_TRUE(files(id).empty());
  }
}

TEST_F(DownloadTest, TheFirstLanguagePicksTheMirror) {
  answer("/url", kPieces);
  answer("/cn", kPieces);
  // Both the language zh and the region CN are needed, in this exact case: "zh-TW", "CN" alone and
  // "zh-cn" all stay with url. No language at all does too.
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"zh-CN", "/cn"},  {"zh-Hans-CN", "/cn"}, {"zh-TW", "/url"},      {"en-US", "/url"},
      {"zh-cn", "/url"}, {"CN", "/url"},        {std::nullopt, "/url"},
  };
  int tag = 0;
  for (const auto& [language, expected] : cases) {
    SCOPED_TRACE(language.value_or("none"));
    app_.mutable_paths().preferred_language = language;
    const auto before = server_.requests().size();
    ASSERT_TRUE(download("l", "l" + std::to_string(++tag), info("/url", "/cn")).ok());
    const auto requests = server_.requests();
    // Exactly one request: the address that was not picked is not touched when the first transfer
    // succeeds.
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, expected);
  }
}

TEST_F(DownloadTest, NamesThatAreNotOneFolderEndTheRoutineWithItsFinalChunk) {
  // The address would deliver a good model, so a name that slipped through would show up as a
  // success.
  answer("/url", kPieces);
  struct Case {
    std::string model, tag, filename;
  };
  // The model, the tag and the file name must each be a single plain name. The cases cover a
  // parent folder, a separator, an empty tag, "." and a backslash, which is refused although it is
  // no separator on POSIX systems.
  const Case cases[] = {{"..", "t", "m.gguf"},    {"custom", "a/b", "m.gguf"},
                        {"custom", "", "m.gguf"}, {"custom", "f1", "../m.gguf"},
                        {"custom", "f2", "."},    {"custom", "f3", "sub\\m.gguf"}};
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + "/" + c.tag + "/" + c.filename);
    const std::string stream = "n" + std::to_string(++id);
    EXPECT_FALSE(download(stream, c.tag, info("/url", "/url", c.filename), c.model).ok());
    const auto sent = chunks(stream);
    // The one chunk is the final one. The stream is closed even though no transfer began, so
    // whoever listens for this id is not left waiting.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].done);
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(app_.paths().app_data_dir / "m.gguf"));
  EXPECT_EQ(app_.listener_count(commands::kAbortStreamEvent), 0u);
}

TEST_F(DownloadTest, AFileNameOfTheFoldersRecordFilesIsRefusedWithNothingTouched) {
  answer("/url", kPieces);
  // Refused are the record, its temporary form, the ".part" of either and the hidden write names
  // that end in exactly six characters. With seven, as in "a1B2c3d", the name is an ordinary one
  // and is accepted.
  const std::pair<const char*, bool> cases[] = {
      {"MODEL.json", false},
      {"MODEL.json.temp", false},
      {"MODEL.json.part", false},
      {"MODEL.json.temp.part", false},
      {".MODEL.json.write-a1B2c3", false},
      {".MODEL.json.temp.write-Zz0099", false},
      {"model.json", true},  // names are compared as the file system does: exactly
      {"MODEL.json.gguf", true},
      {".MODEL.json.write-a1B2c3d", true},
  };
  int tag = 0;
  for (const auto& [filename, accepted] : cases) {
    SCOPED_TRACE(filename);
    const std::string name = "r" + std::to_string(++tag);
    write_file(folder(name) / "MODEL.json", "old record");
    write_file(folder(name) / "m.gguf", "old");
    const auto before = server_.requests().size();
    const auto result = download(name, name, info("/url", "/url", filename));
    const auto sent = chunks(name);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back().done);
    // An accepted name is installed under that very name, which shows that the rule refuses no
    // more than it needs to.
    if (accepted) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(read_file(folder(name) / filename), kModel);
      continue;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), models::kGgufFileNotFound);
    EXPECT_EQ(sent.size(), 1u);
    // Together with the file checks below this fixes the order: the name is judged before any
    // request and before the earlier install is touched.
    EXPECT_EQ(server_.requests().size(), before) << "nothing is requested";
    EXPECT_EQ(files(name), (std::set<std::string>{"MODEL.json", "m.gguf"}));
    EXPECT_EQ(read_file(folder(name) / "MODEL.json"), "old record");
    EXPECT_EQ(read_file(folder(name) / "m.gguf"), "old");
  }
}

TEST_F(DownloadTest, AnInvalidRecordIsStoredThenRefusedAfterTheFinalChunk) {
  // Valid JSON, but without the license field that a record must have.
  const std::string text = R"({"url":"x","url_cn":"y","filename":"m.gguf"})";
  const auto result = download("bad", "bad", text);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("missing field `license`"), std::string::npos)
      << result.error().message();
  // The text is written to the temporary name before it is parsed, so it stays there after the
  // refusal. MODEL.json itself is not created.
  EXPECT_EQ(files("bad"), (std::set<std::string>{"MODEL.json.temp"}));
  EXPECT_EQ(read_file(folder("bad") / "MODEL.json.temp"), text);
  EXPECT_EQ(chunks("bad").size(), 1u);
}

TEST_F(DownloadTest, ASecondDownloadIntoARunningFolderIsRefusedBeforeItsStream) {
  answer("/stall", kStall);
  answer("/url", kPieces);
  // The stalled answer keeps this download, and with it the claim on the folder "busy", alive
  // until the abort below.
  std::jthread runner([&] { (void)download("first", "busy", info("/stall", "/stall")); });
  // Waits up to 5 seconds, 500 rounds of 10 ms, for the first chunk. By then the first download
  // holds the claim, so the second one is sure to come later.
  for (int i = 0; i < 500 && chunks("first").empty(); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  const auto second = download("second", "busy", info("/url", "/url"));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), models::kFolderBusy);
  // Not even a final chunk is sent, unlike the refusal of a bad name: the claim is checked before
  // the stream is opened.
  EXPECT_TRUE(chunks("second").empty());
  EXPECT_TRUE(download("other", "free", info("/url", "/url")).ok()) << "another folder runs";
  app_.emit(commands::kAbortStreamEvent, R"({"id":"first"})");
  // The claim is held until the routine has ended, so the next download into "busy" must wait for
  // this join.
  runner.join();
  EXPECT_TRUE(download("again", "busy", info("/url", "/url")).ok()) << "the claim is released";
  EXPECT_EQ(read_file(folder("busy") / "m.gguf"), kModel);
}

// A download and an import of one tag at once: the one that comes second is refused before it
// writes anything, and the record in progress stays the first one's, whole.
TEST_F(DownloadTest, AnImportIntoAFolderADownloadIsWritingIsRefused) {
  answer("/stall", kStall);
  const std::string text = info("/stall", "/stall");
  // The thread reads text by reference. It is declared after text, so it is joined before text is
  // destroyed.
  std::jthread runner([&] { (void)download("first", "both", text); });
  for (int i = 0; i < 500 && chunks("first").empty(); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  ASSERT_FALSE(chunks("first").empty());

  // Three levels above the tag folder is the app data folder, so the source lies outside the
  // models and the import cannot fail for being its own target.
  const fs::path source = folder("both").parent_path().parent_path().parent_path() / "own.gguf";
  write_file(source, "own");
  // The views point into source, which has to stay alive and unchanged while they are used.
  const std::vector<std::string_view> paths{source.native()};
  // The import takes a granted file and not a bare path, so the test has to ask the gate for one
  // first. This gate admits every request.
  const auto granted = shell::AccessGate::admitting_all().check(
      {"copy_custom_model", "main", "main", {shell::OriginKind::kLocal, ""}, {paths, {}}});
  models::ModelArgs args;
  args.model = "custom";
  args.tag = "both";
  const models::Info param{"", "", source.string(), {}, "", {{""}}};
  const auto folders = models::ModelFolders::from(app_.paths()).value();
  const auto imported =
      models::copy_custom_model(folders, args, granted.granted_files.at(0), param);
  EXPECT_EQ(imported.ok() ? "imported" : imported.error().message(), models::kFolderBusy);
  // The text must be the download's, complete: an import that wrote its own record before looking
  // at the claim would have replaced it.
  EXPECT_EQ(read_file(folder("both") / "MODEL.json.temp"), text);
  EXPECT_FALSE(fs::exists(folder("both") / "model.gguf"));
  // The thread is joined when the test's locals are destroyed. Without the abort that join would
  // wait for the stalled answer's minute.
  app_.emit(commands::kAbortStreamEvent, R"({"id":"first"})");
}

// The record in progress is written beside its name and renamed over it: a link that stands at
// "MODEL.json.temp" is replaced, and the file it leads to is left as it was.
TEST_F(DownloadTest, ALinkAtTheRecordInProgressIsReplacedNotWrittenThrough) {
  answer("/url", kPieces);
  const fs::path elsewhere = folder("linked").parent_path() / "elsewhere";
  write_file(elsewhere, "kept");
  // The folder has to exist before the link can be put in it, so this download starts in a folder
  // that it did not make.
  fs::create_directories(folder("linked"));
  fs::create_symlink(elsewhere, folder("linked") / "MODEL.json.temp");
  const std::string text = info("/url", "/url");
  ASSERT_TRUE(download("linked", "linked", text).ok());
  // Had the record been written through the link, this file would now hold the record's text.
  EXPECT_EQ(read_file(elsewhere), "kept");
  EXPECT_EQ(read_file(folder("linked") / "MODEL.json"), text);
  // The text check above follows links, so it would pass even if the link itself had been renamed
  // to MODEL.json. Only this line rules that out.
  EXPECT_FALSE(fs::is_symlink(folder("linked") / "MODEL.json"));
}

}  // namespace
}  // namespace karvelo::hub
