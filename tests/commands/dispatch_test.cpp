// Exact name matching, the synchronous commands and the settle-once reply.
#include <gtest/gtest.h>

#include <future>

#include "commands/command_table.h"
#include "commands/utility_commands.h"
#include "json/parse.h"
#include "json/writer.h"
#include "support/fake_app.h"
#include "support/thread_supply.h"

namespace karvelo::commands {
namespace {

struct Settled {
  bool ok = false;
  std::string json;
  int calls = 0;
};

// Set once the reply's sink is gone, that is once no settle can follow.
struct SinkGone {
  std::promise<void> gone;
  ~SinkGone() { gone.set_value(); }
};

// Dispatches `name` with `args` and answers how the request was settled (calls 0: unhandled).
// Waits, bounded, for the first settle and then for the reply's sink to be released (when it
// settles, or at the latest when the task drops the request), so that a second settle counts.
Settled call(app::AppHandle& handle, const CommandTable& table, std::string name,
             std::string_view args) {
  auto settled = std::make_shared<Settled>();
  auto first = std::make_shared<std::promise<void>>();
  auto first_settle = first->get_future();
  auto sink_gone = std::make_shared<SinkGone>();
  auto released = sink_gone->gone.get_future();
  CommandRequest request{std::move(name), json::parse_value(args).value(),
                         Reply([settled, first, sink_gone](bool ok, std::string json) {
                           settled->ok = ok;
                           settled->json = std::move(json);
                           if (++settled->calls == 1) first->set_value();
                         })};
  sink_gone.reset();
  if (!dispatch_command(table, request, handle)) return {};
  constexpr auto kWait = std::chrono::seconds(10);
  EXPECT_EQ(first_settle.wait_for(kWait), std::future_status::ready) << "never settled";
  EXPECT_EQ(released.wait_for(kWait), std::future_status::ready) << "the reply was kept";
  return *settled;
}

CommandTable utility_table() {
  CommandTable table;
  register_utility_commands(table);
  return table;
}

TEST(DispatchTest, NamesMatchExactly) {
  const CommandTable table = utility_table();
  testing::FakeApp fake;
  for (const char* name : {"Greet", "greet ", " greet", "gree", "greets", "MD5", "md", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(fake, table, name, R"({"name":"x","value":"x"})").calls, 0);
  }
  EXPECT_EQ(not_found_text("greet "), "Command greet  not found");
}

TEST(DispatchTest, SynchronousCommandsAnswer) {
  const CommandTable table = utility_table();
  testing::FakeApp fake;
  struct Case {
    const char* name;
    const char* args;
    const char* json;
  };
  const Case cases[] = {
      {"greet", R"({"name":""})", R"("Hello, ! You've been greeted from the back end.")"},
      {"greet", R"({"name":"Ann","extra":1})",
       R"("Hello, Ann! You've been greeted from the back end.")"},
      {"md5", R"({"value":""})", R"("d41d8cd98f00b204e9800998ecf8427e")"},
      {"md5", R"({"value":"é"})", R"("66ddcd97cfdeabb2f6fb8a999b4bc76f")"},
      {"sha2_256", R"({"value":"abc"})",
       R"("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")"},
      {"count_token", R"({"text":""})", "0"},
      {"count_token", R"({"text":"<|endoftext|>"})", "1"},
      {"count_token", R"({"text":"hello world"})", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + c.args);
    const Settled settled = call(fake, table, c.name, c.args);
    EXPECT_EQ(settled.calls, 1);
    EXPECT_TRUE(settled.ok);
    EXPECT_EQ(settled.json, c.json);
  }
}

TEST(DispatchTest, TasksSettleOnceAlsoWhenTheBodyThrows) {
  CommandTable table;
  table.add("boom", CommandMode::kTask,
            [](const Arguments&) -> Outcome { throw std::runtime_error("it broke"); });
  table.add("long", CommandMode::kLongTask,
            [](const Arguments& args) { return Outcome::resolve(args.text("id")); });
  testing::FakeApp fake;  // joins its threads when the test ends
  const Settled boom = call(fake, table, "boom", "{}");
  EXPECT_EQ(boom.calls, 1);
  EXPECT_FALSE(boom.ok);
  EXPECT_EQ(boom.json, R"("it broke")");
  const Settled long_task = call(fake, table, "long", R"({"id":"a\"b"})");
  EXPECT_EQ(long_task.calls, 1);
  EXPECT_TRUE(long_task.ok);
  EXPECT_EQ(long_task.json, R"("a\"b")");

  // No thread for a long task (the pool's workers start, nothing after them): the error is
  // the reply, and the pool still ends.
  const testing::ThreadSupply threads(testing::FakeApp::kWorkers);
  testing::FakeApp out_of_threads({}, threads.starter());
  const Settled refused = call(out_of_threads, table, "long", R"({"id":"x"})");
  EXPECT_EQ(refused.calls, 1);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, json::to_json(std::string_view(testing::ThreadSupply::error().what())));
}

// A deferred body settles the reply it took later, on another thread; a refusal of its
// arguments rejects at once, and a reply it leaves unsettled rejects when the body returns.
TEST(DispatchTest, ADeferredBodySettlesTheReplyItTookOnce) {
  CommandTable table;
  testing::FakeApp fake;  // joins its threads when the test ends
  table.add_deferred("later", [&fake](const Arguments& args, Reply& reply) {
    const std::string id = args.text("id");
    auto taken = std::make_shared<Reply>(std::move(reply));
    fake.spawn([taken, id] {
      taken->resolve(json::to_json(id));
      taken->reject_text("a second settle");
    });
  });
  table.add_deferred("kept", [](const Arguments&, Reply&) {});
  struct Case {
    const char* name;
    const char* args;
    bool ok;
    const char* json;
  };
  const Case cases[] = {
      {"later", R"({"id":"a"})", true, R"("a")"},
      {"later", "{}", false,
       R"("invalid args `id` for command `later`: command later missing required key id")"},
      {"kept", "{}", false, R"("the command ended without a reply")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Settled settled = call(fake, table, c.name, c.args);
    EXPECT_EQ(settled.calls, 1);
    EXPECT_EQ(settled.ok, c.ok);
    EXPECT_EQ(settled.json, c.json);
  }
}

TEST(DispatchTest, AnUnsettledReplyRejectsWhenDropped) {
  bool ok = true;
  std::string json;
  {
    Reply reply([&](bool o, std::string j) { ok = o, json = std::move(j); });
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(json, R"("the command ended without a reply")");
}

}  // namespace
}  // namespace karvelo::commands
