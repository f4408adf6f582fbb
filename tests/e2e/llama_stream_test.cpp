// llama_stream end to end: the karvelo process over its WebSocket with tiny generated models
// installed as imported models. Each reply streams as chunks and ends with exactly one final
// chunk, sent before the command settles, on every way a generation ends.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "llama/installed_fixture.h"
#include "support/karvelo_process.h"
#include "support/process_threads.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

using llama::testing::fixture_spec;
using llama::testing::install_fixture;
using llama::testing::kHello;
using llama::testing::kWorld;

constexpr uint64_t kHandler = 7;

std::string stream_args(const std::string& id, const std::string& tag, int ctx_size, int threads) {
  const std::string given = threads > 0 ? R"("threads":)" + std::to_string(threads) + "," : "";
  return R"({"id":")" + id + R"(","args":{"model":"custom","tag":")" + tag +
         R"(","messages":[{"role":"user","content":"Hello"}],)" + given + R"("ctx_size":)" +
         std::to_string(ctx_size) + "}}";
}

// The CPUs this process may run on, grouped by the kernel's thread-sibling lists: one group per
// physical core.
int physical_cores_here() {
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 0;
  std::set<std::string> cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &mask)) continue;
    std::ifstream siblings("/sys/devices/system/cpu/cpu" + std::to_string(cpu) +
                           "/topology/thread_siblings_list");
    std::string line;
    cores.insert(std::getline(siblings, line) ? line : "cpu" + std::to_string(cpu));
  }
  return static_cast<int>(cores.size());
}

// How many generations the process runs at once: one for every two physical cores.
int places() { return std::max(1, physical_cores_here() / 2); }

// What one stream sent, in order, and how its command settled.
struct StreamLog {
  std::vector<std::string> data;  // the content chunks
  int finals = 0;                 // chunks with "done" true
  std::optional<ReplyFrame> reply;
};

// A stream that sends no chunk for this long has stalled.
constexpr auto kStalled = std::chrono::minutes(3);

// The template's work budget of the suite's process, in steps: far beyond what the fixtures'
// template takes for the longest chat here, and small enough that a template that loops passes it
// within milliseconds under any sanitizer and load.
constexpr const char* kTemplateSteps = "20000";

class LlamaStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KarveloProcess::Options options;
    options.args = {"--headless", "--test-template-steps", kTemplateSteps};
    process_ = std::make_unique<KarveloProcess>(options);
  }
  static void TearDownTestSuite() { process_.reset(); }

  void SetUp() override {
    client_ = std::make_unique<WsClient>(process_->ipc_url());
    ASSERT_TRUE(client_->connected());
    client_->listen("fetch-stream-chunk", kHandler);
  }
  // A test that failed half-way stops the streams it left running and waits for their ends,
  // so that none of their chunks reaches the next test.
  void TearDown() override {
    for (const std::string& name : open_) abort(name);
    while (!open_.empty() && next_chunk(kStalled)) {
    }
    EXPECT_TRUE(open_.empty()) << open_.size() << " streams did not end after an abort";
    for (const auto& [request, name] : requests_) {
      if (!logs_[name].reply) client_->wait_reply(request);
    }
  }

  static void install(const std::string& tag, std::map<std::string, std::string> next,
                      std::vector<std::string> stop = {""}) {
    install_fixture(process_->app_data_dir() / "models", tag, fixture_spec(std::move(next)),
                    std::move(stop));
  }

  // The stream id of the stream this test calls `name`: ids are unique per test, so that a
  // chunk of another test's stream is never taken for one of this test's.
  static std::string id(const std::string& name) {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
           name;
  }

  // The arguments of the generation `name`; `threads` 0 leaves "threads" out. One thread by
  // default: llama.cpp's threads of one generation wait for each other by spinning, which crawls
  // when the cores are shared.
  static std::string args(const std::string& name, const std::string& tag, int ctx_size = 256,
                          int threads = 1) {
    return stream_args(id(name), tag, ctx_size, threads);
  }

  void abort(const std::string& name) { abort_id(id(name)); }
  void abort_id(const std::string& stream_id) {
    client_->emit("abort-fetch-stream", R"({"id":)" + json::to_json(stream_id) + "}");
  }

  // Starts the generation `name` with `args_json` (made by args()).
  void start(const std::string& name, const std::string& args_json) {
    requests_[client_->send_invoke("llama_stream", args_json)] = name;
    logs_[name];
    open_.insert(name);
  }

  // Files the next chunk into logs_ and answers its stream's name and whether it was a content
  // chunk; nothing when no chunk came within `wait`. A chunk of a stream this test did not
  // start fails the test and is passed over.
  std::optional<std::pair<std::string, bool>> next_chunk(std::chrono::milliseconds wait) {
    for (;;) {
      auto event = client_->next_event(wait);
      if (!event) return std::nullopt;
      const json::JsonValue* payload = event->find("payload");
      const std::string stream_id = payload->find("id")->as_string();
      const std::string prefix = id("");
      const std::string name = stream_id.substr(std::min(prefix.size(), stream_id.size()));
      if (!stream_id.starts_with(prefix) || !logs_.contains(name)) {
        ADD_FAILURE() << "a chunk of a stream this test did not start: " << stream_id;
        continue;
      }
      StreamLog& log = logs_[name];
      EXPECT_EQ(payload->find("status")->number_text(), "200");
      if (payload->find("done")->as_bool()) {
        EXPECT_EQ(payload->find("data")->as_string(), "");
        if (++log.finals == 1) open_.erase(name);
        return std::pair{name, false};
      }
      EXPECT_EQ(log.finals, 0) << "a chunk after the final one";
      log.data.push_back(payload->find("data")->as_string());
      return std::pair{name, true};
    }
  }

  // Waits for the reply of each of `names`' commands, which comes after the stream's final
  // chunk.
  void settle(const std::set<std::string>& names) {
    for (const auto& [request, name] : requests_) {
      if (!names.contains(name)) continue;
      logs_[name].reply = client_->wait_reply(request);
      // The final chunk reached the page before the reply.
      const auto& frames = client_->arrivals();
      const auto is_final = [&](const std::string& f) {
        return f.find(R"("id":")" + id(name) + R"(","data":"","done":true)") != std::string::npos;
      };
      const auto is_reply = [&](const std::string& f) {
        return f.find(R"("kind":"reply","id":)" + std::to_string(request) + ",") !=
               std::string::npos;
      };
      EXPECT_LT(std::find_if(frames.begin(), frames.end(), is_final) - frames.begin(),
                std::find_if(frames.begin(), frames.end(), is_reply) - frames.begin());
    }
  }

  // Runs the streams started by `invokes` (name -> args) to their ends. `on_chunk` sees every
  // content chunk (name, count so far) and may emit events.
  std::map<std::string, StreamLog> run(
      const std::map<std::string, std::string>& invokes,
      const std::function<void(const std::string&, std::size_t)>& on_chunk = {}) {
    std::set<std::string> names;
    for (const auto& [name, args_json] : invokes) {
      names.insert(name);
      start(name, args_json);
    }
    const auto ended = [&] {
      return std::none_of(names.begin(), names.end(),
                          [&](const auto& name) { return open_.contains(name); });
    };
    while (!ended()) {
      const auto chunk = next_chunk(kStalled);
      if (!chunk) {
        ADD_FAILURE() << "no chunk within " << kStalled.count() << " s";
        break;
      }
      if (chunk->second && on_chunk) on_chunk(chunk->first, logs_[chunk->first].data.size());
    }
    if (ended()) {
      settle(names);
      // Nothing more arrives for a stream once it has ended.
      while (auto late = client_->next_event(std::chrono::milliseconds(200))) {
        ADD_FAILURE() << "late event for " << late->find("payload")->find("id")->as_string();
      }
    }
    std::map<std::string, StreamLog> logs;
    for (const std::string& name : names) logs[name] = logs_[name];
    return logs;
  }

  static void expect_ended_once(const StreamLog& log) {
    EXPECT_EQ(log.finals, 1);
    ASSERT_TRUE(log.reply.has_value());
    EXPECT_TRUE(log.reply->ok) << log.reply->text;
    EXPECT_EQ(log.reply->value, json::JsonValue(""));
  }
  // The stream ended with its one final chunk, then its command rejected with `failure`.
  static void expect_failed_once(const StreamLog& log, const std::string& failure) {
    EXPECT_EQ(log.finals, 1);
    ASSERT_TRUE(log.reply.has_value());
    EXPECT_FALSE(log.reply->ok);
    EXPECT_EQ(log.reply->value, json::JsonValue(failure)) << log.reply->text;
  }

  static std::unique_ptr<KarveloProcess> process_;
  std::unique_ptr<WsClient> client_;
  // This test's streams by name, the ones not yet ended, and their commands' requests.
  std::map<std::string, StreamLog> logs_;
  std::set<std::string> open_;
  std::map<uint64_t, std::string> requests_;
};

std::unique_ptr<KarveloProcess> LlamaStreamTest::process_;

TEST_F(LlamaStreamTest, AReplyStreamsAsChunksAndEndsWithOneFinalChunk) {
  install("reply", {{kHello, kWorld}, {kWorld, "!"}, {"!", "<|im_end|>"}});
  install("eog", {});
  install("stop", {{kHello, kWorld}, {kWorld, "!"}, {"!", kWorld}}, {"", "!"});
  install("stop-words", {{kHello, "!"}, {"!", kWorld}}, {"zz Hello world"});
  install("bytes", {{kHello, "<0xF0>"},
                    {"<0xF0>", "<0x9F>"},
                    {"<0x9F>", "<0x98>"},
                    {"<0x98>", "<0x80>"},
                    {"<0x80>", "<|im_end|>"}});
  struct Case {
    const char* tag;
    std::vector<std::string> chunks;
  };
  const Case cases[] = {
      {"reply", {" world", "!"}},
      {"eog", {}},                                  // an end-of-generation token first
      {"stop", {" world"}},                         // the stop string's token is not sent
      {"stop-words", {"!"}},                        // any token of a stop string stops
      {"bytes", {"", "", "", "\xF0\x9F\x98\x80"}},  // a character split over byte tokens
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto logs = run({{c.tag, args(c.tag, c.tag)}});
    const StreamLog& log = logs.at(c.tag);
    EXPECT_EQ(log.data, c.chunks);
    expect_ended_once(log);
  }
}

TEST_F(LlamaStreamTest, ARunOfOneTokenStopsAfterItsHundredAndFirstChunk) {
  install("repeat", {{kHello, kWorld}, {kWorld, kWorld}});
  const auto logs = run({{"r", args("r", "repeat")}});
  EXPECT_EQ(logs.at("r").data, std::vector<std::string>(101, " world"));
  expect_ended_once(logs.at("r"));
}

// Every way a generation cannot run to its end sends its one final chunk and then rejects
// with the failure's text. The token at the position past the context is still sent; its
// decode then fails. llama.cpp rounds a context up to 256 tokens, so a prompt of one token
// leaves room for 255 more.
TEST_F(LlamaStreamTest, AGenerationThatCannotRunToItsEndRejectsWithWhy) {
  install("cycle", {{kHello, kWorld}, {kWorld, "!"}, {"!", kWorld}});
  auto bare = fixture_spec({{kHello, kWorld}});
  bare.chat_template.reset();
  install_fixture(process_->app_data_dir() / "models", "no-template", bare);
  install("unloadable", {{kHello, kWorld}});
  std::ofstream(process_->app_data_dir() / "models/custom/unloadable/model.gguf", std::ios::trunc)
      << "GGUF but not a model";
  std::string long_chat;
  for (int i = 0; i < 300; ++i) long_chat += " Hello";
  const auto with_content = [](const std::string& name, const std::string& tag,
                               const std::string& content) {
    return R"({"id":")" + id(name) + R"(","args":{"model":"custom","tag":")" + tag +
           R"(","messages":[{"role":"user","content":)" + json::to_json(content) +
           R"(}],"threads":2,"ctx_size":256}})";
  };
  struct Case {
    const char* id;
    std::string invoke;
    std::string failure;
    std::size_t chunks;
  };
  const Case cases[] = {
      {"too-long", with_content("too-long", "cycle", long_chat),
       "the prompt is too long, it has more tokens than n_len", 0},
      {"not-installed", args("not-installed", "not-installed"), "Model not found", 0},
      {"unloadable", args("unloadable", "unloadable"),
       "unable to load model: unsupported GGUF version 1953849888", 0},
      {"no-template", args("no-template", "no-template"), "the model has no chat template", 0},
      {"full", args("full", "cycle"), "the reply filled the context of 256 tokens", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto logs = run({{c.id, c.invoke}});
    EXPECT_EQ(logs.at(c.id).data.size(), c.chunks);
    expect_failed_once(logs.at(c.id), c.failure);
  }
}

// A downloaded file that lies about its shape, or whose template would run without end, ends its
// stream like any failure; the process lives on, and gguf_info reads no details of the file.
// The endless template passes the suite's small budget of steps.
TEST_F(LlamaStreamTest, AHostileModelEndsOnlyItsOwnStream) {
  auto lying = fixture_spec({{kHello, kWorld}});
  lying.metadata["llama.block_count"] = 513u;
  install_fixture(process_->app_data_dir() / "models", "lying", lying);
  install_fixture(process_->app_data_dir() / "models", "endless", fixture_spec({{kHello, kWorld}}),
                  {""},
                  "{% for i in range(100) %}{% for j in range(100) %}{% for k in range(100) %}"
                  "{% endfor %}{% endfor %}{% endfor %}");
  const auto logs =
      run({{"lying", args("lying", "lying")}, {"endless", args("endless", "endless")}});
  const std::pair<const char*, std::string> failures[] = {
      {"lying", "unable to load model: llama.block_count is 513, not within 1 to 512"},
      {"endless",
       std::string("template custom: the template takes more than ") + kTemplateSteps + " steps"},
  };
  for (const auto& [id, failure] : failures) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(logs.at(id).data.empty());
    expect_failed_once(logs.at(id), failure);
  }
  const auto details = client_->invoke("gguf_info", R"({"model":"custom","tag":"lying"})");
  ASSERT_TRUE(details.ok) << details.text;
  EXPECT_EQ(details.value, json::JsonValue());
}

TEST_F(LlamaStreamTest, AnAbortStopsOnlyTheStreamItNames) {
  install("endless", {{kHello, kWorld}, {kWorld, "!"}, {"!", kWorld}});
  const auto logs =
      run({{"kept", args("kept", "endless", 256)}, {"stopped", args("stopped", "endless", 8192)}},
          [&](const std::string& name, std::size_t count) {
            if (name == "kept" && count == 1) {
              abort_id(id("kept") + " ");
              abort("other");
            }
            if (name == "stopped" && count == 5) abort("stopped");
          });
  EXPECT_EQ(logs.at("kept").data.size(), 256u);
  EXPECT_GE(logs.at("stopped").data.size(), 5u);
  EXPECT_LT(logs.at("stopped").data.size(), 8000u);
  expect_failed_once(logs.at("kept"), "the reply filled the context of 256 tokens");
  expect_ended_once(logs.at("stopped"));
}

// An import onto the tag of a model that a generation has mapped replaces the file and never
// writes into it: the generation runs on to its end and the process lives on.
TEST_F(LlamaStreamTest, AnImportOntoAModelInUseLeavesItsGenerationWhole) {
  install("victim", {{kHello, kWorld}, {kWorld, "!"}, {"!", kWorld}});
  const std::filesystem::path folder = process_->app_data_dir() / "models" / "custom" / "victim";
  const std::filesystem::path empty = process_->root() / "empty.gguf";
  std::ofstream(empty).flush();
  std::optional<ReplyFrame> copied;
  const auto logs = run({{"victim", args("victim", "victim", 8192)}}, [&](const std::string& name,
                                                                          std::size_t count) {
    if (count == 5) {
      std::filesystem::remove(folder / "MODEL.json");
      copied = client_->invoke("copy_custom_model",
                               R"({"args":{"model":"custom","tag":"victim","messages":[]},)"
                               R"("param":{"url":"","url_cn":"","filename":)" +
                                   json::to_json(empty.string()) +
                                   R"(,"license":[],"template":"","params":{"stop":[""]}}})");
    }
    if (count == 40) abort(name);
  });
  ASSERT_TRUE(copied.has_value());
  EXPECT_TRUE(copied->ok) << copied->text;
  EXPECT_GE(logs.at("victim").data.size(), 40u);
  expect_ended_once(logs.at("victim"));
  EXPECT_EQ(std::filesystem::file_size(folder / "model.gguf"), 0u);
  EXPECT_TRUE(client_
                  ->invoke("model_info", R"({"args":{"model":"custom","tag":"victim",)"
                                         R"("messages":[]}})")
                  .ok);
}

TEST_F(LlamaStreamTest, TwoGenerationsAtOnceEachEndOnce) {
  install("first", {{kHello, kWorld}, {kWorld, kWorld}});
  install("second", {{kHello, "!"}, {"!", "!"}});
  const auto logs = run({{"a", args("a", "first")}, {"b", args("b", "second")}});
  EXPECT_EQ(logs.at("a").data, std::vector<std::string>(101, " world"));
  EXPECT_EQ(logs.at("b").data, std::vector<std::string>(101, "!"));
  expect_ended_once(logs.at("a"));
  expect_ended_once(logs.at("b"));
}

// More generations than may run at once: the rest wait for a place, and every one ends.
TEST_F(LlamaStreamTest, MoreGenerationsThanPlacesAllEndOnce) {
  install("short", {{kHello, kWorld}, {kWorld, "!"}, {"!", "<|im_end|>"}});
  std::map<std::string, std::string> invokes;
  for (int i = 0; i < 4 * places(); ++i) {
    const std::string id = "g" + std::to_string(i);
    invokes[id] = args(id, "short", 256, i % 2 == 0 ? 0 : 1);
  }
  const auto logs = run(invokes);
  ASSERT_EQ(logs.size(), invokes.size());
  for (const auto& [id, log] : logs) {
    SCOPED_TRACE(id);
    EXPECT_EQ(log.data, (std::vector<std::string>{" world", "!"}));
    expect_ended_once(log);
  }
}

// Requests beyond the places wait in a queue and not on threads of their own: behind generations
// that hold every place, they add far fewer threads than there are of them, and each one ends
// with its one final chunk once the places free.
TEST_F(LlamaStreamTest, QueuedGenerationsHoldNoThreads) {
  install("held", {{kHello, kWorld}, {kWorld, "!"}, {"!", kWorld}});
  install("quick", {{kHello, kWorld}, {kWorld, "<|im_end|>"}});
  // Reads chunks until `done`; false when the streams stalled.
  const auto pump = [&](const std::function<bool()>& done) {
    while (!done()) {
      if (!next_chunk(kStalled)) return false;
    }
    return true;
  };

  std::vector<std::string> held;
  for (int i = 0; i < places(); ++i) {
    held.push_back("held" + std::to_string(i));
    start(held.back(), args(held.back(), "held", 8192));
  }
  ASSERT_TRUE(pump([&] {
    return std::all_of(held.begin(), held.end(),
                       [&](const auto& name) { return !logs_[name].data.empty(); });
  }));
  const std::size_t before = thread_count(process_->pid());

  constexpr std::size_t kQueued = 32;
  std::set<std::string> queued_names;
  for (std::size_t i = 0; i < kQueued; ++i) {
    const std::string name = "q" + std::to_string(i);
    start(name, args(name, "quick"));
    queued_names.insert(name);
  }
  // Frames are handled in order: once greet is answered, every request has been dispatched.
  EXPECT_TRUE(client_->invoke("greet", R"({"name":"queue"})").ok);
  const std::size_t queued = thread_count(process_->pid());
  EXPECT_LT(queued, before + kQueued / 2) << before << " threads before the queue";

  for (const auto& name : held) abort(name);
  ASSERT_TRUE(pump([&] { return open_.empty(); }));
  settle(queued_names);
  for (const auto& name : queued_names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(logs_[name].data, std::vector<std::string>{" world"});
    expect_ended_once(logs_[name]);
  }
  for (const auto& name : held) EXPECT_EQ(logs_[name].finals, 1) << name;
}

TEST_F(LlamaStreamTest, ArgumentsAreReadBeforeAnythingRuns) {
  const auto reply = client_->invoke("llama_stream", R"({"id":"x","args":{"model":"custom"}})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, json::JsonValue("invalid args `args` for command `llama_stream`: "
                                         "missing field `tag`"));
  EXPECT_FALSE(client_->next_event(std::chrono::milliseconds(200)).has_value());
}

// Without "threads", a generation runs with one thread per physical core of the process's
// affinity mask, for generation and prompt alike: all of them, and one when the process may
// use a single CPU.
TEST(LlamaStreamThreadsTest, WithoutThreadsAGenerationRunsOnePerPhysicalCore) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned);
    const int expected = pinned ? 1 : physical_cores_here();
    std::unique_ptr<KarveloProcess> process;
    if (pinned) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(first, &one);
      ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
      process = std::make_unique<KarveloProcess>();  // the child keeps the mask
      ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    } else {
      process = std::make_unique<KarveloProcess>();
    }
    install_fixture(process->app_data_dir() / "models", "t",
                    fixture_spec({{kHello, kWorld}, {kWorld, "<|im_end|>"}}));
    WsClient client(process->ipc_url());
    ASSERT_TRUE(client.connected());
    client.listen("fetch-stream-chunk", kHandler);
    const uint64_t request = client.send_invoke("llama_stream", stream_args("s", "t", 256, 0));
    while (auto event = client.next_event(kStallWait)) {
      if (event->find("payload")->find("done")->as_bool()) break;
    }
    const auto reply = client.wait_reply(request);
    EXPECT_TRUE(reply && reply->ok);
    // The line is read from the process's output by a thread of its own, which may come after
    // the reply.
    const std::string line = "karvelo::llama: threads = " + std::to_string(expected) +
                             ", threads_batch = " + std::to_string(expected);
    const bool printed = process->wait_for_line_where(
        [&](const std::string& printed) { return printed.find(line) != std::string::npos; });
    std::string seen;
    for (const auto& printed : process->lines()) {
      if (printed.find("threads = ") != std::string::npos) seen += printed + "\n";
    }
    EXPECT_TRUE(printed) << line << "; printed:\n" << seen;
  }
}

}  // namespace
}  // namespace karvelo::testing
