// The store commands over the headless WebSocket against the same statements through the bare
// sqlite3 C API, in one run over one database of 100,000 chats: list_chats page 1 of 20 with and
// without keyword, get_chat, and update_chat with a 1 MB message list, beside the round trip of
// greet (a command that touches no database). For each operation it prints the median and p99
// of single calls over the WebSocket, of the direct statements and of greet, and the ratio
//   WebSocket time / (direct time + greet time)
// per statistic (the target is at most 1.5). greet is timed back to back first; the samples of
// each operation and of its statements are interleaved, so a slow phase of the machine weighs
// on both alike. Single-threaded; run with
//   store_ws_bench [samples [executable]]
// (default 200 samples, the 1 MB update takes a fifth of them; the executable defaults to the
// one this build made, so that two builds can be measured in turn)
#include <sqlite3.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/allocator.h"
#include "chat_fixture.h"
#include "json/writer.h"
#include "support/karvelo_process.h"
#include "support/temp_folder.h"
#include "support/ws_client.h"

namespace karvelo::bench {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "store_ws_bench: %s\n", why.c_str());
  std::exit(1);
}

double micros_of(const std::function<void()>& call) {
  const auto start = Clock::now();
  call();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Invokes and insists on a resolved reply, so a failing command cannot pass for a fast one.
void invoke_ok(testing::WsClient& client, const std::string& cmd, const std::string& args) {
  const testing::ReplyFrame reply = client.invoke(cmd, args);
  if (!reply.ok) fail(cmd + " was rejected: " + reply.text.substr(0, 300));
}

struct Row {
  std::string name;
  std::vector<double> ws, direct;
};

void print(const std::vector<double>& greet, const std::vector<Row>& rows) {
  const double g50 = percentile(greet, 0.5), g99 = percentile(greet, 0.99);
  std::printf("greet round trip: p50 %.1f us, p99 %.1f us (%zu calls)\n", g50, g99, greet.size());
  std::printf("%-28s %10s %10s %10s %10s %8s %8s %6s\n", "operation (us)", "ws p50", "ws p99",
              "direct p50", "direct p99", "ratio50", "ratio99", "calls");
  for (const Row& row : rows) {
    const double ws50 = percentile(row.ws, 0.5), ws99 = percentile(row.ws, 0.99);
    const double d50 = percentile(row.direct, 0.5), d99 = percentile(row.direct, 0.99);
    std::printf("%-28s %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f %6zu\n", row.name.c_str(), ws50,
                ws99, d50, d99, ws50 / (d50 + g50), ws99 / (d99 + g99), row.ws.size());
  }
}

std::string chat_form(const std::string& messages, std::int64_t time) {
  const std::string t = std::to_string(time);
  return R"({"id":0,"title":"big","model":"qwen:7b","plugin":null,"shared":false,)"
         R"("marked":false,"messages":)" +
         json::to_json(messages) + R"(,"create_time":)" + t + R"(,"update_time":)" + t +
         R"(,"status":1})";
}

int run(int samples, const std::string& executable) {
  const testing::TempFolder root("karvelo-ws-bench");
  int code = 0;
  {
    testing::KarveloProcess::Options options;
    options.root = root.path();
    options.env["NO_COLOR"] = "1";
    if (!executable.empty()) options.executable = executable;
    testing::KarveloProcess process(options);
    if (process.page_url().empty()) fail("karvelo did not start");
    testing::WsClient client(process.ipc_url());
    if (!client.connected()) fail("no WebSocket connection");
    const auto ready_by = Clock::now() + std::chrono::seconds(20);
    while (!client.invoke("get_config", R"({"id":""})").ok) {
      if (Clock::now() > ready_by) fail("the database did not come up");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    sqlite3* direct = nullptr;
    const auto file = process.app_data_dir() / "data" / "db.sqlite";
    if (sqlite3_open_v2(file.c_str(), &direct, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      fail("cannot open " + file.string());
    }
    sqlite3_exec(direct, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(direct, 5000);
    fill_chats(direct);

    const std::string big(1 << 20, 'm');
    const std::string greet_args = R"({"name":"bench"})";
    const std::string page = R"({"params":{"page":1,"size":20}})";
    const std::string keyword_page =
        R"({"params":{"page":1,"size":20,"keyword":")" + std::string(kKeyword) + R"("}})";
    std::int64_t ws_id = 1, direct_id = 1;

    std::vector<double> greet;
    for (int i = 0; i < samples + 3; ++i) {
      const double micros = micros_of([&] { invoke_ok(client, "greet", greet_args); });
      if (i >= 3) greet.push_back(micros);
    }
    std::vector<Row> rows;
    auto measure = [&](std::string name, int count, const std::function<void()>& ws,
                       const std::function<void()>& statements) {
      for (int i = 0; i < 3; ++i) ws(), statements();  // warm caches and the connection
      Row row{std::move(name), {}, {}};
      for (int i = 0; i < count; ++i) {
        row.ws.push_back(micros_of(ws));
        row.direct.push_back(micros_of(statements));
      }
      rows.push_back(std::move(row));
    };

    measure(
        "list_chats page 1, size 20", samples, [&] { invoke_ok(client, "list_chats", page); },
        [&] { list_direct(direct, false); });
    measure(
        "list_chats with keyword", samples, [&] { invoke_ok(client, "list_chats", keyword_page); },
        [&] { list_direct(direct, true); });
    measure(
        "get_chat", samples,
        [&] {
          invoke_ok(client, "get_chat", R"({"id":)" + std::to_string(ws_id) + "}");
          ws_id = next_lookup_id(ws_id);
        },
        [&] {
          get_direct(direct, direct_id);
          direct_id = next_lookup_id(direct_id);
        });
    // The same form each time (an update that repeats the stored values still writes them);
    // its request text is built once, outside the timed calls.
    const std::string update =
        R"({"id":)" + std::to_string(kUpdatedChat) + R"(,"form":)" + chat_form(big, 2) + "}";
    measure(
        "update_chat, 1 MB messages", std::max(samples / 5, 10),
        [&] { invoke_ok(client, "update_chat", update); },
        [&] { update_direct(direct, kUpdatedChat, big, 2); });
    sqlite3_close_v2(direct);
    print(greet, rows);
    if (process.terminate() != 0) code = 1;
  }
  return code;
}

}  // namespace
}  // namespace karvelo::bench

int main(int argc, char** argv) {
  // The client keeps its buffers as the page's engine does, so that the figures are the
  // back end's and not this process's page faults.
  karvelo::app::configure_allocator();
  int samples = 200;
  if (argc > 1) {
    const std::string_view arg = argv[1];
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), samples);
    if (ec != std::errc() || end != arg.data() + arg.size() || samples < 1) {
      std::fprintf(stderr, "usage: store_ws_bench [samples [executable]]\n");
      return 2;
    }
  }
  return karvelo::bench::run(samples, argc > 2 ? argv[2] : "");
}
