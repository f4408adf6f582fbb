// llama_stream in-process on generated models: what it sends and how it ends for the cases
// that need no page (prompts beyond one batch, argument values llama.cpp cannot take, the
// template choice), with a fake shell that records the events.
#include "llama/generation.h"

#include <gtest/gtest.h>

#include <future>

#include "app/lifecycle.h"
#include "commands/stream.h"
#include "installed_fixture.h"
#include "json/parse.h"
#include "llama/thread_budget.h"
#include "support/fake_app.h"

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

TEST_F(GenerationTest, APromptThatFillsTheContextIsRefused) {
  install_fixture(folders_.models, "full", fixture_spec({{kHello, kWorld}}));
  std::string content;
  for (int i = 0; i < 300; ++i) content += " Hello";
  auto a = args("full", content);
  a.ctx_size = 256;
  const GenerationEnd end = llama_stream("s", a);
  EXPECT_EQ(end.failure, "the prompt is too long, it has more tokens than n_len");
  ASSERT_EQ(chunks("s").size(), 1u);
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
  ThreadBudget& budget = generation_budget();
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
  ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(a.get().how, How::kAborted);
  EXPECT_EQ(budget.waiting(), 1u);
  shutdown->cancel();
  auto s = stopped.get_future();
  ASSERT_EQ(s.wait_for(std::chrono::seconds(30)), std::future_status::ready);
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

}  // namespace
}  // namespace karvelo::llama
