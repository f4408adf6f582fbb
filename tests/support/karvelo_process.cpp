// The child-process driver; see karvelo_process.h.
#include "support/karvelo_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "support/raw_socket.h"

namespace karvelo::testing {
namespace {

// Forks and executes the application with both output streams joined in one pipe, which a reader
// thread splits into lines. The constructor takes the port and the token from the listening line,
// then asks the server for the channel key over HTTP. The lines and the exit code share one mutex
// and one condition variable. reap() stores the exit code, and once it is set no signal goes to
// the pid.
const std::string kListening = "karvelo: listening on ";

}  // namespace

std::filesystem::path KarveloProcess::default_executable() { return KARVELO_EXECUTABLE; }

std::filesystem::path KarveloProcess::stage_executable(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path built = default_executable();
  fs::create_directories(folder);
  const fs::path staged = folder / built.filename();
  std::error_code error;
  // create_hard_link refuses an existing name, so an earlier staging is removed first. The link
  // fails across file systems, and the copy then takes over. A hard link keeps the path in
  // `folder`, where a symbolic link would resolve back to the build folder.
  fs::remove(staged, error);
  fs::create_hard_link(built, staged, error);
  if (error) fs::copy_file(built, staged, fs::copy_options::overwrite_existing);
  for (const auto& entry : fs::directory_iterator(built.parent_path())) {
    const std::string name = entry.path().filename().string();
    // The shared libraries it loads and the model-check helper it runs from its own folder.
    if ((name.starts_with("lib") && name.find(".so") != std::string::npos) ||
        name == "karvelo-model-check") {
      fs::remove(folder / name, error);
      fs::create_symlink(entry.path(), folder / name);
    }
  }
  return staged;
}

KarveloProcess::KarveloProcess(Options options) {
  root_ = options.root;
  if (root_.empty()) root_ = own_root_.emplace("karvelo-e2e").path();
  std::filesystem::create_directories(root_);
  options.env.try_emplace("XDG_DATA_HOME", (root_ / "data-home").string());
  options.env.try_emplace("XDG_CONFIG_HOME", (root_ / "config-home").string());

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies (a failed assertion's exit, a signal) takes its application with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(pipe_fds[1], STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    for (const auto& [key, value] : options.env) setenv(key.c_str(), value.c_str(), 1);
    // _exit skips the exit handlers and stdio buffers inherited from the test process. Code 126
    // stands for a failed chdir, 127 for a failed exec.
    if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
    const std::string executable =
        options.executable.empty() ? default_executable().string() : options.executable.string();
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (auto& arg : options.args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  // While the parent holds a write end, the reader can't see the end of the stream.
  close(pipe_fds[1]);
  reader_ = std::thread([this, fd = pipe_fds[0]] { read_output(fd); });
  if (!options.wait_for_listening) return;

  std::unique_lock lock(mutex_);
  const bool listening = changed_.wait_for(lock, kStallWait, [this] {
    for (const auto& line : lines_) {
      if (line.starts_with(kListening)) return true;
    }
    return exit_code_.has_value();
  });
  for (const auto& line : lines_) {
    if (!line.starts_with(kListening)) continue;
    page_url_ = line.substr(kListening.size());
    const auto colon = page_url_.rfind(':');
    port_ = static_cast<uint16_t>(std::stoi(page_url_.substr(colon + 1)));
    token_ = page_url_.substr(page_url_.find("token=") + 6);
  }
  if (!page_url_.empty()) channel_key_ = channel_key_of(port_, token_);
  if (!listening || page_url_.empty()) ADD_FAILURE() << "karvelo did not start listening";
}

KarveloProcess::~KarveloProcess() {
  if (!exit_code_ && pid_ > 0) kill();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (reader_.joinable()) reader_.join();
}

std::string KarveloProcess::ipc_target() const {
  return "/ipc?token=" + token_ + "&key=" + channel_key_;
}

std::string KarveloProcess::ipc_url() const {
  return "ws://127.0.0.1:" + std::to_string(port_) + ipc_target();
}

// Built from root_, so it doesn't follow an XDG_DATA_HOME set in the options.
std::filesystem::path KarveloProcess::app_data_dir() const {
  return root_ / "data-home" / "com.pembralic.karvelo";
}

void KarveloProcess::read_output(int fd) {
  std::string pending;
  char buffer[4096];
  while (true) {
    // Children of the process (WebKit's) may hold the pipe open after it ended: once it has
    // been reaped, a quiet pipe ends the reading.
    pollfd ready{fd, POLLIN, 0};
    // Only 100 ms without output leads to the stop test. Data or a hang-up goes on to read(),
    // which answers 0 once every write end is closed.
    if (poll(&ready, 1, 100) == 0) {
      std::lock_guard lock(mutex_);
      if (exit_code_ || stopping_) break;
      continue;
    }
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    // A read may end in mid-line: after "ab\ncd" the line "ab" is stored and "cd" waits in
    // `pending` for the rest.
    while ((end = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      changed_.notify_all();
    }
  }
  close(fd);
  std::lock_guard lock(mutex_);
  if (!pending.empty()) lines_.push_back(pending);
  changed_.notify_all();
}

int KarveloProcess::reap(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A process ended by a signal gets a code in the shell's manner: SIGKILL, 9, gives 137.
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      {
        // The code is stored before the join because the reader stops on it, and the lock is
        // released before the join because the reader takes the same mutex.
        std::lock_guard lock(mutex_);
        exit_code_ = code;
        changed_.notify_all();
      }
      // What the process printed before it ended is still in the pipe: the reader takes it all
      // (and stops at the first quiet moment) before the test looks at the lines.
      if (reader_.joinable()) reader_.join();
      return code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A timeout stores nothing, so a later call can wait for the same process again.
  return -1;
}

int KarveloProcess::terminate(std::chrono::seconds timeout) {
  // Once the process is reaped, the kernel may give its pid to another one, so the stored code is
  // answered without a signal.
  if (exit_code_) return *exit_code_;
  ::kill(pid_, SIGTERM);
  return reap(timeout);
}

void KarveloProcess::kill() {
  if (exit_code_) return;
  ::kill(pid_, SIGKILL);
  reap(kStallWait);
}

std::vector<std::string> KarveloProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool KarveloProcess::printed_in_order(const std::string& first, const std::string& second) const {
  std::lock_guard lock(mutex_);
  const auto earlier = std::find(lines_.begin(), lines_.end(), first);
  return earlier != lines_.end() && std::find(earlier, lines_.end(), second) != lines_.end();
}

}  // namespace karvelo::testing
