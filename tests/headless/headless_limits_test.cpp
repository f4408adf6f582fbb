// The process's headless front end against hostile local clients: idle and surplus
// connections, bodies, Host and targets, page headers, path decoding and logging, oversized
// and unreadable page messages, listeners and a page that does not read, the data folder's
// mode. Loopback only; every wait is bounded.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>
#include <vector>

#include "support/karvelo_process.h"
#include "support/raw_socket.h"
#include "support/stall_wait.h"
#include "support/ws_client.h"

namespace karvelo::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRequestTimeout = 5s;  // the front end's limit for a complete request
constexpr std::size_t kMiB = 1u << 20;

// The process's peak resident memory, in bytes ("VmHWM" of /proc/PID/status).
std::size_t peak_resident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Starts the process with the soft descriptor limit that many systems give (1,024).
std::unique_ptr<KarveloProcess> start_with_low_descriptor_limit() {
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
  setrlimit(RLIMIT_NOFILE, &low);
  auto process = std::make_unique<KarveloProcess>();
  setrlimit(RLIMIT_NOFILE, &saved);
  return process;
}

std::string request_head(const KarveloProcess& process, std::string_view line,
                         std::string_view extra = "") {
  return std::string(line) + "\r\nHost: 127.0.0.1:" + std::to_string(process.port()) + "\r\n" +
         std::string(extra) + "\r\n";
}

std::string header_value(const std::string& response, const std::string& name) {
  const auto at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 4;
  return response.substr(start, response.find("\r\n", start) - start);
}

std::string body_of(const std::string& response) {
  const auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

TEST(HeadlessLimitsTest, IdleAndSurplusConnectionsAreClosedAndTheServerKeepsAccepting) {
  auto process = start_with_low_descriptor_limit();
  // More connections than the descriptors the process started with; half of them begin a
  // request and never finish it.
  std::vector<RawSocket> idle;
  const auto opening = Clock::now() + 15s;
  for (int i = 0; i < 2000 && Clock::now() < opening; ++i) {
    // A connect that meets a closed connection's TIME_WAIT is retried by the kernel a second
    // later; such a one is skipped.
    idle.emplace_back(process->port(), nullptr, 200ms);
    if (i % 2 == 1 && idle.back().connected()) idle.back().write_some("GET / HTTP/1.1\r\n");
  }
  const auto deadline = Clock::now() + kRequestTimeout + kStallWait;
  std::size_t open = idle.size();
  while (open > 0 && Clock::now() < deadline) {
    open = 0;
    for (auto& socket : idle) {
      if (socket.connected() && !socket.peer_closed()) ++open;
    }
    if (open > 0) std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(open, 0u) << "connections still held after the request timeout";
  idle.clear();

  WsClient client(process->ipc_url());
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.invoke("greet", R"({"name":"again"})").ok);
}

TEST(HeadlessLimitsTest, RequestsAreJudgedOnTheirHeadersBeforeAnyBodyIsRead) {
  KarveloProcess process;
  const std::string ipc = process.ipc_target();
  struct Case {
    std::string head;
    const char* status;
  };
  const Case cases[] = {
      {request_head(process, "POST / HTTP/1.1", "Content-Length: 1073741824\r\n"), "405"},
      {request_head(process, "POST " + ipc + " HTTP/1.1", "Content-Length: 1073741824\r\n"), "405"},
      {request_head(process, "POST / HTTP/1.1", "Transfer-Encoding: chunked\r\n"), "405"},
      {request_head(process, "PUT /x HTTP/1.1", "Content-Length: 1073741824\r\n"), "405"},
      {request_head(process, "GET / HTTP/1.1", "Content-Length: 1073741824\r\n"), "413"},
      {request_head(process, "GET " + ipc + " HTTP/1.1", "Transfer-Encoding: chunked\r\n"), "413"},
  };
  const std::string chunk(64 * 1024, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    RawSocket socket(process.port());
    ASSERT_TRUE(socket.write_all(c.head));
    // Body bytes go out until the answer comes; without one, 64 MiB are enough to tell.
    std::size_t sent = 0;
    while (sent < 64 * kMiB && !socket.readable()) {
      const ssize_t n = socket.write_some(chunk);
      if (n < 0) break;
      sent += static_cast<std::size_t>(n);
      if (n == 0) socket.readable(10ms);
    }
    EXPECT_LT(sent, 16 * kMiB) << "the body was read before the request was answered";
    const std::string response = socket.read_until_closed(5s, 4096);
    EXPECT_TRUE(response.starts_with(std::string("HTTP/1.1 ") + c.status)) << response;
  }

  const std::string port = std::to_string(process.port());
  const struct {
    std::string request;
    const char* status;
  } heads[] = {
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n\r\n", "400"},
      {"GET http://evil.example/ HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", "403"},
      {"GET / HTTP/1.1\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", "200"},
  };
  for (const auto& h : heads) {
    SCOPED_TRACE(h.request);
    EXPECT_TRUE(http_exchange(process.port(), h.request, 5s)
                    .starts_with(std::string("HTTP/1.1 ") + h.status));
  }
}

TEST(HeadlessLimitsTest, PagesCarryTheirPoliciesAndPathsAreDecodedOnceAndLoggedEscaped) {
  KarveloProcess process;
  auto get = [&](const std::string& target) {
    return http_exchange(process.port(), request_head(process, "GET " + target + " HTTP/1.1",
                                                      "Connection: close\r\n"));
  };
  const std::string index = get("/");
  ASSERT_TRUE(index.starts_with("HTTP/1.1 200")) << index;
  EXPECT_EQ(header_value(index, "Referrer-Policy"), "no-referrer");
  EXPECT_EQ(header_value(index, "X-Frame-Options"), "DENY");
  const std::string policy = header_value(index, "Content-Security-Policy");
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self' ws://127.0.0.1:" + std::to_string(process.port())),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;

  // "%252E" is "%2E" once decoded: no file has that name, so the page itself is served.
  const std::string icon = get("/favicon.ico");
  ASSERT_TRUE(icon.starts_with("HTTP/1.1 200"));
  EXPECT_NE(body_of(icon), body_of(index));
  EXPECT_EQ(body_of(get("/favicon%252Eico")), body_of(index));
  EXPECT_EQ(body_of(get("/favicon%2Eico")), body_of(icon));

  // A decoded line break stays inside its log line.
  get("/x%0Ainjected-line");
  std::vector<std::string> mentions;
  const auto deadline = Clock::now() + kStallWait;
  while (mentions.empty() && Clock::now() < deadline) {
    for (const auto& line : process.lines()) {
      if (line.find("injected-line") != std::string::npos) mentions.push_back(line);
    }
    if (mentions.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(mentions.empty());
  for (const auto& line : mentions) {
    EXPECT_NE(line.find(R"(x\ninjected-line)"), std::string::npos) << line;
  }
}

TEST(HeadlessLimitsTest, UnreadableFramesWithAnIdAreRefusedAndOversizedMessagesClose) {
  KarveloProcess process;
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  std::string nested;
  for (int i = 0; i < 200; ++i) nested += '[';
  for (int i = 0; i < 200; ++i) nested += ']';
  const struct {
    uint64_t id;
    std::string frame;
    bool binary;
  } refused[] = {
      {901, R"({"kind":"invoke","id":901,"cmd":"greet","args":{"name":"\ud800"}})", false},
      {902, R"({"kind":"invoke","id":902,"cmd":"greet","args":)" + nested + "}", false},
      {903, R"({"kind":"nope","id":903,"cmd":"greet","args":{}})", false},
      {904, R"({"kind":"invoke","id":904,"args":{}})", false},
      {905, "{\"kind\":\"invoke\",\"id\":905,\"cmd\":5}\nbytes", true},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.frame);
    if (r.binary) {
      client.send_raw_binary(r.frame);
    } else {
      client.send_raw(r.frame);
    }
    auto reply = client.wait_reply(r.id, 10s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    ASSERT_EQ(reply->value.kind(), json::JsonValue::Kind::kString);
    EXPECT_FALSE(reply->value.as_string().empty());
  }

  // One message in 4 MiB fragments, past the cap: the connection is closed soon after.
  RawSocket socket(process.port());
  ASSERT_TRUE(websocket_upgrade(socket, process.port(), process.ipc_target()));
  const std::string fragment(4 * kMiB, 'a');
  std::size_t sent = 0;
  bool closed = false;
  for (int i = 0; i < 64 && !closed; ++i) {
    closed = !socket.write_all(websocket_frame(i == 0 ? 0x1 : 0x0, false, fragment), 10s) ||
             socket.peer_closed();
    if (!closed) sent += fragment.size();
  }
  if (!closed) closed = socket.peer_closed(5s);
  EXPECT_TRUE(closed) << "an oversized message was taken in";
  EXPECT_LE(sent, (128 + 32) * kMiB);
  EXPECT_TRUE(client.invoke("greet", R"({"name":"still here"})").ok);
}

TEST(HeadlessLimitsTest, ListenersAndUnreadFramesAreBoundedPerPage) {
  KarveloProcess process;
  WsClient client(process.ipc_url());
  ASSERT_TRUE(client.connected());
  std::vector<uint64_t> listens;
  for (int i = 0; i <= 1024; ++i) {
    listens.push_back(client.send_invoke(
        "plugin:event|listen", R"({"event":"mine","handler":)" + std::to_string(i) + "}"));
  }
  for (std::size_t i = 0; i < listens.size(); ++i) {
    const auto reply = client.wait_reply(listens[i]);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ok, i < 1024) << reply->text;
    if (i == 1024) {
      EXPECT_EQ(reply->value.as_string(), "too many event listeners on this page");
    }
  }

  // A page that asks for 100,000 listeners and reads nothing.
  RawSocket page(process.port());
  ASSERT_TRUE(websocket_upgrade(page, process.port(), process.ipc_target()));
  std::string frames;
  for (int i = 1; i <= 100000; ++i) {
    frames +=
        websocket_frame(0x1, true,
                        R"({"kind":"invoke","id":)" + std::to_string(i) +
                            R"(,"cmd":"plugin:event|listen","args":{"event":"flood","handler":)" +
                            std::to_string(i) + R"(,"target":{"kind":"Any"}}})");
  }
  // What the page leaves unread is bounded at 256 MiB of frames (an event's payload is shared by
  // the frames of all its listeners): growth stays under 1 GiB (twice that with
  // AddressSanitizer's redzones and quarantine).
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t kGrowthBound = 2048 * kMiB;
#else
  constexpr std::size_t kGrowthBound = 1024 * kMiB;
#endif
  const std::size_t before = peak_resident(process.pid());
  // The server takes the page's calls no faster than it answers them, so a page that reads
  // none of its answers may be let go (too slow a reader) before it has sent them all.
  ASSERT_TRUE(page.write_all(frames, 30s) || page.peer_closed());

  // Each event reaches every listener the page was granted (4 MiB an event): 100 events are
  // well past what a page may leave unread.
  const std::string payload = R"({"text":")" + std::string(4096, 'x') + R"("})";
  std::size_t peak = before;
  for (int i = 0; i < 100 && peak < before + kGrowthBound; ++i) {
    // The first emit unanswered ends the loop: the rest would be sent on a closed connection.
    const auto emitted = client.wait_reply(
        client.send_invoke("plugin:event|emit", R"({"event":"flood","payload":)" + payload + "}"));
    ASSERT_TRUE(emitted.has_value()) << "no reply to emit " << i << ": the reading page was cut";
    EXPECT_TRUE(emitted->ok) << emitted->text;
    peak = peak_resident(process.pid());
  }
  EXPECT_LT(peak, before + kGrowthBound);
  RecordProperty("peak_growth_mib", std::to_string((peak - before) / kMiB));
  // The server has let the page go: what is left to read is what the sockets held, then the end.
  const std::string rest = page.read_until_closed(10s, 64 * kMiB);
  EXPECT_TRUE(page.peer_closed()) << "a page that reads nothing was kept";
  EXPECT_LT(rest.size(), 64 * kMiB);
  EXPECT_TRUE(client.invoke("greet", R"({"name":"alive"})").ok);
}

TEST(HeadlessLimitsTest, TheDataFolderIsPrivate) {
  KarveloProcess process;
  struct stat info {};
  const auto deadline = Clock::now() + kStallWait;
  while (::stat((process.app_data_dir() / "data").c_str(), &info) != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(::stat(process.app_data_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace karvelo::testing
