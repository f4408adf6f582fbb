// The event bus as pages reach it through the event plugin: a page removes only its own
// listeners (never a back-end one, such as a stream's abort, nor another page's), and a page
// holds a bounded number of listeners.
#include "shell/ipc/event_bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "json/parse.h"
#include "shell/ipc/glib_ptr.h"
#include "shell/ipc/router.h"
#include "shell/ipc/shell_app.h"

namespace karvelo::shell {
namespace {

struct RecordingPage final : PageSink {
  void deliver_event(uint64_t handler, std::string_view, uint32_t, const SharedText&) override {
    handlers.push_back(handler);
  }
  void disconnect() override { ++disconnects; }
  std::vector<uint64_t> handlers;
  int disconnects = 0;
};

struct Outcome {
  bool ok = false;
  std::string json;
};

class EventPluginTest : public ::testing::Test {
 protected:
  EventPluginTest()
      : loop_(g_main_loop_new(nullptr, FALSE)),
        app_(std::make_shared<ShellApp>(app::AppPaths{}, loop_.get(), 1)),
        router_(*app_, table_, AccessGate::admitting_all()) {
    add_event_plugin(router_, *app_);
  }
  ~EventPluginTest() override {
    app_->pool().shutdown();
    app_.reset();
  }

  Outcome call(const std::shared_ptr<RecordingPage>& page, const std::string& cmd,
               const std::string& args) {
    Outcome outcome;
    commands::Reply reply([&outcome](bool ok, std::string json) {
      outcome = {ok, std::move(json)};
    });
    router_.handle(PageContext{page, "main", RequestOrigin{}},
                   commands::CommandRequest{cmd, *json::parse_value(args), std::move(reply)});
    return outcome;
  }
  uint32_t listen(const std::shared_ptr<RecordingPage>& page, uint64_t handler) {
    const Outcome outcome = call(page, "plugin:event|listen",
                                 R"({"event":"e","handler":)" + std::to_string(handler) + "}");
    EXPECT_TRUE(outcome.ok) << outcome.json;
    return static_cast<uint32_t>(std::stoul(outcome.json));
  }
  void unlisten(const std::shared_ptr<RecordingPage>& page, uint32_t id) {
    EXPECT_TRUE(
        call(page, "plugin:event|unlisten", R"({"event":"e","eventId":)" + std::to_string(id) + "}")
            .ok);
  }

  GlibPtr<GMainLoop, g_main_loop_unref> loop_;
  commands::CommandTable table_;
  std::shared_ptr<ShellApp> app_;
  Router router_;
};

TEST_F(EventPluginTest, APageRemovesOnlyItsOwnListeners) {
  auto page = std::make_shared<RecordingPage>();
  auto other = std::make_shared<RecordingPage>();
  int backend_calls = 0;
  const uint32_t backend = app_->bus().listen("e", [&](std::string_view) { ++backend_calls; });
  const uint32_t mine = listen(page, 1);
  const uint32_t theirs = listen(other, 2);

  // Guessed ids around its own, the back-end listener's among them.
  for (uint32_t id : {backend, theirs, mine + 1, 0u}) unlisten(page, id);
  app_->bus().emit("e", "null");
  EXPECT_EQ(backend_calls, 1);
  EXPECT_EQ(page->handlers, std::vector<uint64_t>{1});
  EXPECT_EQ(other->handlers, std::vector<uint64_t>{2});

  unlisten(page, mine);
  app_->bus().emit("e", "null");
  EXPECT_EQ(backend_calls, 2);
  EXPECT_EQ(page->handlers, std::vector<uint64_t>{1});
  EXPECT_EQ(other->handlers.size(), 2u);

  // The back end still removes its own.
  app_->bus().unlisten(backend);
  app_->bus().emit("e", "null");
  EXPECT_EQ(backend_calls, 2);
}

// A page whose delivery fails, as a closed connection's can.
struct FailingPage final : PageSink {
  void deliver_event(uint64_t, std::string_view, uint32_t, const SharedText&) override {
    throw std::runtime_error("the page is gone");
  }
};

TEST_F(EventPluginTest, EmitAnswersFalseWhenAListenerFailsAndStillReachesTheOthers) {
  auto page = std::make_shared<RecordingPage>();
  listen(page, 1);
  EXPECT_TRUE(app_->emit("e", "null"));
  auto failing = std::make_shared<FailingPage>();
  app_->bus().listen_page("e", failing, 2);
  int backend_calls = 0;
  const uint32_t throwing = app_->listen("e", [&](std::string_view) {
    ++backend_calls;
    throw std::runtime_error("handler failed");
  });
  EXPECT_FALSE(app_->emit("e", "null"));
  EXPECT_EQ(backend_calls, 1);
  EXPECT_EQ(page->handlers, (std::vector<uint64_t>{1, 1}));
  app_->unlisten(throwing);
  app_->bus().forget_page(failing.get());
  EXPECT_TRUE(app_->emit("e", "null"));
}

TEST_F(EventPluginTest, APageHoldsABoundedNumberOfListeners) {
  auto page = std::make_shared<RecordingPage>();
  std::vector<uint32_t> ids;
  for (std::size_t i = 0; i < kMaxPageListeners; ++i) ids.push_back(listen(page, i));
  const Outcome refused = call(page, "plugin:event|listen", R"({"event":"e","handler":0})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"("too many event listeners on this page")");
  // Another page is not affected, and a removed listener makes room again.
  listen(std::make_shared<RecordingPage>(), 1);
  unlisten(page, ids.back());
  listen(page, 7);
  // A page that goes away takes its count with it.
  app_->bus().forget_page(page.get());
  listen(page, 8);
}

TEST_F(EventPluginTest, PagesTogetherHoldABoundedNumberOfListeners) {
  // Five pages that hold all there is room for between them, the first one more than the rest.
  constexpr std::size_t kPages = 5;
  constexpr std::size_t kEach = kMaxListenersInAll / kPages;
  std::vector<std::shared_ptr<RecordingPage>> pages;
  std::size_t held = 0;
  for (std::size_t p = 0; p < kPages; ++p) {
    pages.push_back(std::make_shared<RecordingPage>());
    const std::size_t count = p == 0 ? kMaxListenersInAll - (kPages - 1) * kEach : kEach;
    for (std::size_t i = 0; i < count; ++i) listen(pages.back(), i);
    held += count;
  }
  ASSERT_EQ(held, kMaxListenersInAll);
  ASSERT_GT(kMaxListenersInAll - (kPages - 1) * kEach, kEach);

  // The page holding most is refused another.
  const Outcome refused = call(pages[0], "plugin:event|listen", R"({"event":"e","handler":0})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"("too many event listeners on this page")");
  // Any other page gets one: the page holding most is disconnected and its listeners go.
  listen(pages[1], 7);
  EXPECT_EQ(pages[0]->disconnects, 1);
  for (std::size_t p = 1; p < kPages; ++p) EXPECT_EQ(pages[p]->disconnects, 0) << p;
  app_->bus().emit("e", "null");
  EXPECT_TRUE(pages[0]->handlers.empty());
  EXPECT_EQ(pages[1]->handlers.size(), kEach + 1);
  EXPECT_EQ(app_->bus().listener_count("e"), (kPages - 1) * kEach + 1);
}

}  // namespace
}  // namespace karvelo::shell
