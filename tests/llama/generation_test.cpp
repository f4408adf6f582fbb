// llama_stream in-process on generated models: what it sends and how it ends for the cases
// that need no page (prompts beyond one batch, argument values llama.cpp cannot take, the
// template choice), with a fake shell that records the events.
#include "llama/generation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <tuple>

#include "app/lifecycle.h"
#include "commands/stream.h"
#include "installed_fixture.h"
#include "json/parse.h"
#include "llama/model_check.h"
#include "llama/thread_budget.h"
#include "support/eventually.h"
#include "support/fake_app.h"
#include "support/temp_folder.h"
#include "support/thread_supply.h"

namespace karvelo::llama {
namespace {

using testing::fixture_spec;
using testing::install_fixture;
using testing::kHello;
using testing::kWorld;
using How = GenerationEnd::How;

struct Chunk {
  std::string data;
  bool done;
};

class GenerationTest : public ::testing::Test {
 protected:
  GenerationTest() : folders_(models::ModelFolders::from(fake_.paths()).value()) {}
  ~GenerationTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(fake_.paths().app_data_dir.parent_path().parent_path(), ignored);
  }

  models::ModelArgs args(const std::string& tag, const std::string& content) const {
    models::ModelArgs a;
    a.model = "custom";
    a.tag = tag;
    a.messages = {{"user", content}};
    a.threads = 2;
    return a;
  }

  // Runs the generation for stream `id` to its end.
  GenerationEnd llama_stream(const std::string& id, const models::ModelArgs& a) {
    std::promise<GenerationEnd> ended;
    start_llama_stream(fake_, folders_, id, a,
                       [&ended](const GenerationEnd& end) { ended.set_value(end); });
    return ended.get_future().get();
  }

  // The chunks of stream `id`, in order.
  std::vector<Chunk> chunks(const std::string& id) const {
    std::vector<Chunk> out;
    for (const auto& event : fake_.events()) {
      auto payload = json::parse<commands::StreamChunkPayload>(event.payload);
      if (payload.ok() && payload->id == id) out.push_back({payload->data, payload->done});
    }
    return out;
  }

  ::karvelo::testing::FakeApp fake_;
  models::ModelFolders folders_;
};

// A prompt longer than llama.cpp's batch of 2048 tokens is decoded in slices.
TEST_F(GenerationTest, APromptBeyondOneBatchIsDecodedWhole) {
  install_fixture(folders_.models, "long", fixture_spec({{kHello, kWorld}, {kWorld, "</s>"}}));
  std::string content;
  for (int i = 0; i < 3000; ++i) content += " Hello";
  auto a = args("long", content);
  a.ctx_size = 4096;
  const GenerationEnd end = llama_stream("s", a);
  EXPECT_EQ(end.how, How::kEndOfGeneration) << end.failure;
  const auto got = chunks("s");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, " world");
  EXPECT_TRUE(got[1].done);
}

// Refused by its tokens, by its bytes before tokenising (a megabyte of special-token texts took
// minutes to tokenise), and by its tokens again when they are made in pieces.
TEST_F(GenerationTest, APromptThatFillsTheContextIsRefused) {
  install_fixture(folders_.models, "full", fixture_spec({{kHello, kWorld}}));
  const auto repeated = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::tuple<std::string, std::string, uint32_t> cases[] = {
      {"tokens", repeated(" Hello", 300), 256},
      {"bytes", repeated("<s>", 350'000), 256},
      {"pieces", repeated("<s>", 200'000), 65536},
  };
  for (const auto& [id, content, ctx_size] : cases) {
    SCOPED_TRACE(id);
    auto a = args("full", content);
    a.ctx_size = ctx_size;
    const GenerationEnd end = llama_stream(id, a);
    EXPECT_EQ(end.failure, "the prompt is too long, it has more tokens than n_len");
    ASSERT_EQ(chunks(id).size(), 1u);
  }
}

// A prompt with NUL and other control bytes (a web page's text may hold them) reaches the model:
// they are bytes of the text like any other.
TEST_F(GenerationTest, APromptWithNulAndControlBytesIsAnswered) {
  install_fixture(folders_.models, "nul", fixture_spec({{kHello, kWorld}, {kWorld, "</s>"}}));
  const GenerationEnd end = llama_stream("s", args("nul", std::string("a\0b\x01\x1F\0 Hello", 12)));
  EXPECT_EQ(end.how, How::kEndOfGeneration) << end.failure;
  const auto got = chunks("s");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, " world");
}

// A record with a million stop strings starts at once and stops where one of them stops it.
TEST_F(GenerationTest, AMillionStopStringsAreReadOnceEach) {
  std::vector<std::string> stops(1'000'000, "!");
  for (std::size_t i = 0; i < stops.size(); i += 2) stops[i] = "x" + std::to_string(i);
  install_fixture(folders_.models, "stops",
                  fixture_spec({{kHello, kWorld}, {kWorld, "!"}, {"!", "</s>"}}), stops);
  const GenerationEnd end = llama_stream("stops", args("stops", "Hello"));
  EXPECT_EQ(end.how, How::kStopToken) << end.failure;
  const auto got = chunks("stops");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, " world");
}

// Thread counts that ggml would abort on end the run instead.
TEST_F(GenerationTest, ThreadCountsOutOfRangeEndTheRun) {
  install_fixture(folders_.models, "t", fixture_spec({{kHello, kWorld}}));
  for (int32_t threads : {0, -1, 513}) {
    SCOPED_TRACE(threads);
    auto a = args("t", "Hello");
    a.threads_batch = threads;
    std::string id = "t";
    id += std::to_string(threads);
    EXPECT_EQ(llama_stream(id, a).how, How::kFailed);
    EXPECT_EQ(chunks(id).size(), 1u);
  }
}

TEST_F(GenerationTest, TheRecordsTemplateWinsAndAModelWithoutOneSendsOnlyTheEnd) {
  auto spec = fixture_spec({{kHello, kWorld}, {kWorld, "!"}, {"!", "</s>"}});
  install_fixture(folders_.models, "record", spec, {""}, "{{ 'Hello world' }}");
  EXPECT_EQ(llama_stream("r", args("record", "ignored")).how, How::kEndOfGeneration);
  auto got = chunks("r");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, "!");

  spec.chat_template.reset();
  install_fixture(folders_.models, "none", spec);
  EXPECT_EQ(llama_stream("n", args("none", "Hello")).how, How::kFailed);
  EXPECT_EQ(chunks("n").size(), 1u);

  EXPECT_EQ(llama_stream("m", args("missing", "Hello")).failure, "Model not found");
  EXPECT_EQ(chunks("m").size(), 1u);
  EXPECT_EQ(fake_.listener_count(commands::kAbortStreamEvent), 0u);
}

// A run beyond the budget's places waits for one; an abort naming it or the shutdown takes it
// out of the queue at once, with its one final chunk and nothing loaded.
TEST_F(GenerationTest, AnAbortOrTheShutdownEndsAWaitingRunAtOnce) {
  install_fixture(folders_.models, "q", fixture_spec({{kHello, kWorld}}));
  const auto shutdown = std::make_shared<app::ShutdownToken>();
  ASSERT_TRUE(fake_.state().manage(shutdown));
  // Two places: the test holds both, so the runs wait.
  ASSERT_TRUE(fake_.state().manage(std::make_shared<ThreadBudget>(2, 2)));
  ThreadBudget& budget = *generation_budget(fake_);
  std::vector<std::unique_ptr<ThreadBudget::Slot>> places(budget.max_running());
  for (auto& place : places) budget.enqueue([&place](auto slot) { place = std::move(slot); });
  ASSERT_EQ(budget.running(), places.size());

  std::promise<GenerationEnd> aborted;
  std::promise<GenerationEnd> stopped;
  start_llama_stream(fake_, folders_, "a", args("q", "Hello"),
                     [&](const GenerationEnd& end) { aborted.set_value(end); });
  start_llama_stream(fake_, folders_, "s", args("q", "Hello"),
                     [&](const GenerationEnd& end) { stopped.set_value(end); });
  EXPECT_EQ(budget.waiting(), 2u);
  fake_.emit("abort-fetch-stream", R"({"id":"a"})");
  auto a = aborted.get_future();
  ASSERT_EQ(a.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_EQ(a.get().how, How::kAborted);
  EXPECT_EQ(budget.waiting(), 1u);
  shutdown->cancel();
  auto s = stopped.get_future();
  ASSERT_EQ(s.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_EQ(s.get().how, How::kAborted);
  EXPECT_EQ(budget.waiting(), 0u);
  for (const char* id : {"a", "s"}) {
    const auto got = chunks(id);
    ASSERT_EQ(got.size(), 1u) << id;
    EXPECT_TRUE(got[0].done);
  }
  EXPECT_EQ(fake_.listener_count(commands::kAbortStreamEvent), 0u);
  places.clear();
}

// A run that gets its place but no thread (the pool's workers start, nothing after them)
// rejects its command with the error, sends its one final chunk and gives its place back.
TEST_F(GenerationTest, ARunWithoutAThreadRejectsItsCommand) {
  install_fixture(folders_.models, "q", fixture_spec({{kHello, kWorld}}));
  using ::karvelo::testing::FakeApp;
  const ::karvelo::testing::ThreadSupply threads(FakeApp::kWorkers);
  FakeApp out_of_threads(fake_.paths().app_data_dir.parent_path().parent_path(), threads.starter());
  std::promise<GenerationEnd> ended;
  start_llama_stream(out_of_threads, folders_, "t", args("q", "Hello"),
                     [&ended](const GenerationEnd& end) { ended.set_value(end); });
  auto end = ended.get_future();
  ASSERT_EQ(end.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  const GenerationEnd got = end.get();
  EXPECT_EQ(got.how, How::kFailed);
  EXPECT_EQ(got.failure, ::karvelo::testing::ThreadSupply::error().what());
  const auto events = out_of_threads.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::parse<commands::StreamChunkPayload>(events[0].payload)->done, true);
  EXPECT_EQ(out_of_threads.listener_count(commands::kAbortStreamEvent), 0u);
  EXPECT_EQ(generation_budget(out_of_threads)->running(), 0u);
}

// A template from a downloaded file that recurses or nests without end fails the render: the
// run ends through its failure end with only the final chunk, and the process lives on.
TEST_F(GenerationTest, ATemplateThatRecursesOrNestsDeeplyEndsTheRun) {
  const auto repeated = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::vector<std::string> templates = {
      "{% macro f(n) %}{{ f(n + 1) }}{% endmacro %}{{ f(0) }}",
      "{{ " + repeated("(", 30000) + "1" + repeated(")", 30000) + " }}",
      repeated("{% if true %}", 30000) + "x" + repeated("{% endif %}", 30000),
      "{{ " + repeated("not ", 50000) + "true }}",
      "{{ " + repeated("1 + ", 50000) + "1 }}",  // parsed in a loop, rendered recursively
  };
  for (std::size_t i = 0; i < templates.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string tag = "deep" + std::to_string(i);
    install_fixture(folders_.models, tag, fixture_spec({{kHello, kWorld}}), {""}, templates[i]);
    const GenerationEnd end = llama_stream(tag, args(tag, "Hello"));
    EXPECT_EQ(end.how, How::kFailed);
    EXPECT_NE(end.failure.find("nests too deeply"), std::string::npos) << end.failure;
    EXPECT_EQ(chunks(tag).size(), 1u);
  }
}

// A file whose hyperparameters llama.cpp asserts on, or a FIFO in its place, fails the run with
// a text that says why, where it used to end the process or hang the run.
TEST_F(GenerationTest, AFileTheLoaderWouldAbortOnOrAFifoFailsTheRun) {
  struct Case {
    std::string key;
    uint32_t value;
    std::string refused;  // the key the refusal names
  };
  const Case cases[] = {
      {"llama.block_count", 0, "llama.block_count"},
      {"llama.block_count", 513, "llama.block_count"},
      {"llama.block_count", 1'000'000'000, "llama.block_count"},
      {"llama.expert_count", 4, "llama.expert_used_count"},
      {"llama.attention.head_count", 0, "llama.attention.head_count"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.key + " " + std::to_string(c.value));
    auto spec = fixture_spec({{kHello, kWorld}});
    spec.metadata[c.key] = c.value;
    const std::string tag = "hostile" + std::to_string(i);
    install_fixture(folders_.models, tag, spec);
    const GenerationEnd end = llama_stream(tag, args(tag, "Hello"));
    EXPECT_EQ(end.how, How::kFailed);
    EXPECT_EQ(end.failure.rfind("unable to load model: " + c.refused + " is ", 0), 0u)
        << end.failure;
    EXPECT_EQ(chunks(tag).size(), 1u);
  }

  install_fixture(folders_.models, "fifo", fixture_spec({{kHello, kWorld}}));
  const auto file = folders_.models / "custom" / "fifo" / "model.gguf";
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const GenerationEnd end = llama_stream("fifo", args("fifo", "Hello"));
  EXPECT_EQ(end.how, How::kFailed);
  EXPECT_NE(end.failure.find("is not a regular file"), std::string::npos) << end.failure;
  EXPECT_EQ(chunks("fifo").size(), 1u);
}

// Files whose graphs llama.cpp asserts on, each the tiny model with one key changed, are
// refused with the assertion's text where they used to end the process; the process then runs
// a sound model.
TEST_F(GenerationTest, AFileLlamaCppStopsOnIsRefusedWithItsReason) {
  struct Case {
    std::string architecture;
    std::string key;  // after "<architecture>.", set to 8, below the head length
    std::string assertion;
  };
  const Case cases[] = {
      {"qwen2", "rope.dimension_count", "GGML_ASSERT(n_embd_head == n_rot) failed"},
      {"mistral3", "rope.dimension_count", "GGML_ASSERT(n_embd_head == n_rot) failed"},
      {"llama", "attention.value_length",
       "GGML_ASSERT(n_embd_head == hparams.n_embd_head_k()) failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.architecture);
    auto spec = fixture_spec({{kHello, kWorld}});
    spec.architecture = c.architecture;
    if (c.key == "attention.value_length") {
      spec.value_length = 8;
    } else {
      spec.metadata[c.architecture + "." + c.key] = 8u;
    }
    install_fixture(folders_.models, c.architecture, spec);
    const GenerationEnd end = llama_stream(c.architecture, args(c.architecture, "Hello"));
    EXPECT_EQ(end.how, How::kFailed);
    EXPECT_EQ(end.failure.rfind("the model file could not be loaded: llama.cpp stopped on it: ", 0),
              0u)
        << end.failure;
    EXPECT_NE(end.failure.find(c.assertion), std::string::npos) << end.failure;
    EXPECT_EQ(chunks(c.architecture).size(), 1u);
  }
  install_fixture(folders_.models, "sound", fixture_spec({{kHello, kWorld}}));
  EXPECT_EQ(llama_stream("sound", args("sound", "Hello")).how, How::kEndOfGeneration);
}

// An abort or the shutdown while the model is checked kills the helper and ends the run.
TEST_F(GenerationTest, AnAbortOrTheShutdownEndsTheModelCheck) {
  const ::karvelo::testing::TempFolder folder("model-check");
  const auto pid_file = folder / "pid";
  const auto helper = folder / "sleeper";
  std::ofstream(helper) << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec sleep 60\n";
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  ASSERT_TRUE(fake_.state().manage(std::make_shared<ModelChecks>(helper)));
  const auto shutdown = std::make_shared<app::ShutdownToken>();
  ASSERT_TRUE(fake_.state().manage(shutdown));
  install_fixture(folders_.models, "m", fixture_spec({{kHello, kWorld}}));

  const std::function<void()> stops[] = {
      [this] { fake_.emit("abort-fetch-stream", R"({"id":"abort"})"); },
      [&shutdown] { shutdown->cancel(); },
  };
  for (const std::string id : {"abort", "shutdown"}) {
    SCOPED_TRACE(id);
    std::filesystem::remove(pid_file);
    std::promise<GenerationEnd> ended;
    start_llama_stream(fake_, folders_, id, args("m", "Hello"),
                       [&ended](const GenerationEnd& end) { ended.set_value(end); });
    pid_t pid = 0;
    ASSERT_TRUE(::karvelo::testing::eventually([&] {
      std::ifstream(pid_file) >> pid;
      return pid > 0;
    }));
    stops[id == "abort" ? 0 : 1]();
    auto end = ended.get_future();
    ASSERT_EQ(end.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(end.get().how, How::kAborted);
    EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped
  }
}

// Templates that would loop for ever or take all memory end within the render's budget.
TEST_F(GenerationTest, ATemplateBeyondItsBudgetEndsTheRun) {
#if defined(__SANITIZE_THREAD__)
  // Each case may make gigabytes before its budget ends it, and ThreadSanitizer keeps a shadow
  // of every byte: side by side they would take all of the machine's memory.
  GTEST_SKIP() << "the budget's memory cases are run without ThreadSanitizer";
#endif
  const std::string templates[] = {
      // string doubling
      "{% set ns = namespace(s='ab') %}{% for i in range(64) %}{% set ns.s = ns.s ~ ns.s %}"
      "{% endfor %}{{ ns.s }}",
      // an empty string repeated without end
      "{{ ('' * 0) * 1000000000000 }}",
      // a list of a billion values
      "{{ range(1000000000) | length }}",
      // 10^10 steps of an empty loop
      "{% for i in range(100000) %}{% for j in range(100000) %}{% endfor %}{% endfor %}",
      // a string squared by replace
      "{% set ns = namespace(s='aa') %}{% for i in range(8) %}"
      "{% set ns.s = ns.s | replace('a', ns.s) %}{% endfor %}{{ ns.s | length }}",
  };
  // All at once, each on its own generation thread.
  std::vector<std::promise<GenerationEnd>> ended(std::size(templates));
  for (std::size_t i = 0; i < std::size(templates); ++i) {
    const std::string tag = "budget" + std::to_string(i);
    install_fixture(folders_.models, tag, fixture_spec({{kHello, kWorld}}), {""}, templates[i]);
    start_llama_stream(fake_, folders_, tag, args(tag, "Hello"),
                       [&ended, i](const GenerationEnd& end) { ended[i].set_value(end); });
  }
  for (std::size_t i = 0; i < std::size(templates); ++i) {
    SCOPED_TRACE(templates[i]);
    const std::string tag = "budget" + std::to_string(i);
    const GenerationEnd end = ended[i].get_future().get();
    EXPECT_EQ(end.how, How::kFailed);
    EXPECT_NE(end.failure.find("template custom: the template "), std::string::npos) << end.failure;
    EXPECT_EQ(chunks(tag).size(), 1u);
  }
}

// Whether a thread of this process renders a chat template now: it bears the render thread's
// name.
bool a_template_renders() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == "chat-template") return true;
  }
  return false;
}

// An abort that comes while the template renders ends the render and the run as aborted.
TEST_F(GenerationTest, AnAbortEndsARenderInProgress) {
  install_fixture(folders_.models, "slow", fixture_spec({{kHello, kWorld}}), {""},
                  "{% for i in range(100000) %}{% for j in range(100000) %}{% endfor %}"
                  "{% endfor %}");
  std::promise<GenerationEnd> ended;
  start_llama_stream(fake_, folders_, "slow", args("slow", "Hello"),
                     [&ended](const GenerationEnd& end) { ended.set_value(end); });
  ASSERT_TRUE(karvelo::testing::eventually(a_template_renders));
  fake_.emit("abort-fetch-stream", R"({"id":"slow"})");
  auto end = ended.get_future();
  ASSERT_EQ(end.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_EQ(end.get().how, How::kAborted);
  EXPECT_EQ(chunks("slow").size(), 1u);
}

}  // namespace
}  // namespace karvelo::llama
