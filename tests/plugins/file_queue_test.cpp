// The fs plugin's job queue: a job that throws rejects its own call with the reason, and the
// jobs queued after it still run and answer, in order.
#include "shell/plugins/fs/file_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_app.h"

namespace karvelo::shell {
namespace {

TEST(FileQueueTest, AJobThatThrowsRejectsItsCallAndTheQueueGoesOn) {
  testing::FakeApp app;
  auto queue = std::make_shared<FileQueue>(app);
  std::mutex mutex;
  std::vector<std::string> answers;
  const auto reply = [&] {
    return commands::Reply([&](bool ok, std::string json) {
      std::lock_guard lock(mutex);
      answers.push_back((ok ? "ok " : "failed ") + json);
    });
  };
  queue->push(reply(), "failed to read /a: ", [] { return FileJobAnswer::value("1"); });
  queue->push(reply(), "failed to read /b: ", []() -> FileJobAnswer {
    throw std::runtime_error("no room");
  });
  queue->push(reply(), "failed to read /c: ", []() -> FileJobAnswer { throw std::bad_alloc(); });
  queue->push(reply(), "failed to read /d: ", [] { return FileJobAnswer::failure("gone"); });
  queue->push(reply(), "failed to read /e: ", [] { return FileJobAnswer::value("5"); });
  app.drain();
  EXPECT_EQ(answers, (std::vector<std::string>{
                         "ok 1",
                         R"(failed "failed to read /b: no room")",
                         R"(failed "failed to read /c: std::bad_alloc")",
                         R"(failed "failed to read /d: gone")",
                         "ok 5",
                     }));
}

}  // namespace
}  // namespace karvelo::shell
