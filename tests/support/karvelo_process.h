// Runs the karvelo executable as a child process for end-to-end tests: its own data folder,
// its standard output collected line by line, the headless front end's address read from the
// line it prints at start. Used from one test thread.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/stall_wait.h"
#include "support/temp_folder.h"

namespace karvelo::testing {

class KarveloProcess {
 public:
  struct Options {
    std::vector<std::string> args = {"--headless"};
    // Extra environment; XDG_DATA_HOME and XDG_CONFIG_HOME point into `root` unless set here.
    std::map<std::string, std::string> env;
    std::filesystem::path root;  // empty: a fresh temporary folder, removed at the end
    std::filesystem::path working_dir;
    // Whether the constructor waits for the headless front end's listening line.
    bool wait_for_listening = true;
    // The executable to run; empty: the one the build made (default_executable()).
    std::filesystem::path executable;
  };

  // The karvelo executable of this build.
  static std::filesystem::path default_executable();
  // A copy of the executable in `folder` (hard-linked where possible, with links to the
  // libraries and the model-check helper beside it), so that `folder` is its resource folder: a
  // test puts its own catalogue under `folder` / "models". Answers the path to run.
  static std::filesystem::path stage_executable(const std::filesystem::path& folder);

  // Starts the process and, unless told otherwise, waits until it prints its listening line
  // (failing the test if it does not).
  explicit KarveloProcess(Options options);
  KarveloProcess() : KarveloProcess(Options{}) {}
  ~KarveloProcess();

  // "/ipc?token=TOKEN&key=KEY", the page channel's target (the key as the launch address's
  // redirection hands it to the page)
  std::string ipc_target() const;
  // "ws://127.0.0.1:PORT" + ipc_target()
  std::string ipc_url() const;
  const std::string& page_url() const { return page_url_; }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path app_data_dir() const;

  // Sends SIGTERM (the close request) and waits for the exit code; -1 on timeout.
  int terminate(std::chrono::seconds timeout = kStallWait);
  // Waits for the process to end by itself; answers its exit code, -1 on timeout.
  int wait_for_exit(std::chrono::seconds timeout) {
    return exit_code_ ? *exit_code_ : reap(timeout);
  }
  // SIGKILL and reap.
  void kill();
  // Waits until a line for which `match` answers true has been printed.
  template <typename Match>
  bool wait_for_line_where(Match match, std::chrono::milliseconds timeout = kStallWait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return std::any_of(lines_.begin(), lines_.end(), match); });
  }
  // Waits until a line equal to `line` has been printed.
  bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout = kStallWait) {
    return wait_for_line_where([&](const std::string& printed) { return printed == line; },
                               timeout);
  }
  std::vector<std::string> lines() const;
  // Whether lines equal to `first` and then to `second` have been printed, in that order.
  bool printed_in_order(const std::string& first, const std::string& second) const;

 private:
  void read_output(int fd);
  int reap(std::chrono::seconds timeout);

  pid_t pid_ = -1;
  std::optional<TempFolder> own_root_;  // when the options named no root
  std::filesystem::path root_;
  std::string page_url_;
  std::string token_;
  std::string channel_key_;
  uint16_t port_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;  // guards lines_, exit_code_, stopping_
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::optional<int> exit_code_;
  bool stopping_ = false;  // the driver is being destroyed: the reader stops
};

}  // namespace karvelo::testing
