// The memory the fs plugin's reads and appends take, through the real process and its headless
// front end, each case in a process of its own over sparse files (they take no room on disk):
// - read_file of an 80 MB and of a 1 GiB file (answered, refused, or no answer in 120 s);
// - the 80 MB file read whole a range at a time, as the page's readFile does;
// - an append of one byte to a 3 GiB file.
// Prints the process's peak resident growth (VmHWM) and how the call ended.
//
// The executable to run may be given as the first argument (default: the one this build made),
// so that two builds can be measured in turn.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/karvelo_process.h"
#include "support/temp_folder.h"
#include "support/ws_client.h"

namespace {

namespace fs = std::filesystem;
using karvelo::testing::KarveloProcess;
using karvelo::testing::WsClient;

std::uint64_t peak_resident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) << 10;
  }
  return 0;
}

std::string json_path(const fs::path& path) { return R"({"path":")" + path.string() + "\""; }

// Runs `call` against a fresh process and prints its peak growth and outcome.
void measure(const KarveloProcess::Options& options, const char* label,
             const std::function<std::string(WsClient&)>& call) {
  KarveloProcess process(options);
  WsClient client(process.ipc_url());
  client.invoke("plugin:os|platform", "{}");
  const std::uint64_t before = peak_resident(process.pid());
  const std::string outcome = call(client);
  const std::uint64_t after = peak_resident(process.pid());
  std::printf("%-34s peak +%6.1f MiB  %s\n", label, static_cast<double>(after - before) / (1 << 20),
              outcome.c_str());
}

std::string ended(const std::optional<karvelo::testing::ReplyFrame>& reply) {
  if (!reply) return "no answer";
  if (reply->ok) return "answered, " + std::to_string(reply->text.size()) + " bytes";
  return "refused: " + reply->text.substr(0, 160);
}

}  // namespace

int main(int argc, char** argv) {
  karvelo::testing::TempFolder root("karvelo-file-read-bench");
  const fs::path home = root / "home";
  fs::create_directories(home);
  const auto sparse = [&](const char* name, std::uint64_t size) {
    const fs::path file = home / name;
    std::ofstream(file).close();
    fs::resize_file(file, size);
    return file;
  };
  const fs::path mb80 = sparse("80mb.bin", 80'000'000);
  const fs::path gib1 = sparse("1gib.bin", std::uint64_t{1} << 30);
  const fs::path gib3 = sparse("3gib.bin", std::uint64_t{3} << 30);
  KarveloProcess::Options options;
  if (argc > 1 && argv[1][0] != '\0') options.executable = argv[1];
  options.env = {{"HOME", home.string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  options.args = {"--headless"};
  constexpr auto kWait = std::chrono::seconds(120);

  for (const fs::path& file : {mb80, gib1}) {
    const std::string label = "read_file " + file.filename().string();
    measure(options, label.c_str(), [&](WsClient& client) {
      return ended(client.wait_reply(
          client.send_invoke("plugin:fs|read_file", json_path(file) + "}"), kWait));
    });
  }
  measure(options, "read_file_range 80mb.bin whole", [&](WsClient& client) {
    std::uint64_t read = 0;
    for (;;) {
      auto reply =
          client.wait_reply(client.send_invoke("plugin:fs|read_file_range",
                                               json_path(mb80) + R"(,"offset":)" +
                                                   std::to_string(read) + R"(,"length":8388608})"),
                            kWait);
      if (!reply || !reply->ok) return ended(reply);
      const std::string& data = reply->value.find("data")->as_string();
      if (data.empty()) break;
      read += data.size() / 4 * 3 - (data.ends_with("==") ? 2 : data.ends_with("=") ? 1 : 0);
    }
    return "read " + std::to_string(read) + " bytes";
  });
  measure(options, "append 1 byte to 3gib.bin", [&](WsClient& client) {
    const std::string headers = json_path(gib3) + R"(,"options":"{\"append\":true}"})";
    return ended(client.wait_reply(
        client.send_binary_invoke("plugin:fs|write_text_file", headers, "x"), kWait));
  });
  return 0;
}
