// A large frame whose read runs out of memory on the pool is still answered, with a refusal,
// and the page's channel goes on: the next call answers. This binary's operator new fails the
// one allocation a test arms, so the read throws std::bad_alloc where a real frame whose tree
// outgrows the memory would.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "shell/headless/headless_connection.h"
#include "support/in_process_shell.h"
#include "support/ws_client.h"

namespace {

std::atomic<std::size_t> failing_size{0};  // an allocation of this size fails, once

}  // namespace

// Every form without an alignment is replaced, over malloc and free, so that a sanitizer's own
// forms never see memory of the others.
void* operator new(std::size_t size) {
  std::size_t armed = size;
  if (size != 0 && failing_size.compare_exchange_strong(armed, 0)) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The test never fails these: memory for them, or nothing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
  if (block != nullptr) std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ::operator delete(block); }

namespace karvelo::testing {
namespace {

TEST(FrameReadFailureTest, AReadThatRunsOutOfMemoryIsRefusedAndTheNextCallAnswers) {
  InProcessShell shell;
  WsClient client(shell.ipc_url());
  ASSERT_TRUE(client.connected());
  // Read on a worker: past the inline bound. The reader copies the body into a string of its
  // own, one byte longer for its end.
  const std::string body(shell::kInlineFrameBytes * 3 + 5, 'x');
  failing_size = body.size() + 1;
  const uint64_t id = client.send_binary_invoke("greet", "{}", body);
  const auto refused = client.wait_reply(id);
  ASSERT_TRUE(refused.has_value()) << "the large frame was never answered";
  EXPECT_EQ(failing_size.load(), 0u) << "the read did not meet the failing allocation";
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value.as_string(), shell::kUnreadFrame);
  const ReplyFrame next = client.invoke("greet", R"({"name":"Ann"})");
  EXPECT_TRUE(next.ok) << next.text;
}

}  // namespace
}  // namespace karvelo::testing
