// The helper's start, its wait and its end; see model_check_process.h.
#include "llama/model_check_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/files.h"
#include "json/utf8.h"
#include "text/decimal.h"

extern char** environ;

namespace karvelo::llama {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTick{20};
// The end of the helper's standard error that is kept: its last line lies in it.
constexpr std::size_t kKeptBytes = 64 * 1024;

std::string system_text(int error) { return std::system_category().message(error); }

// posix_spawn's file actions and attributes, destroyed with this object.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard input and output on /dev/null, standard error on `error_fd`, nothing else open;
  // no signal blocked and each with its default action. Answers the first failure's errno.
  int prepare(int error_fd) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int failed = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (failed == 0) {
      failed = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (failed == 0) failed = posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
    if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (failed == 0) failed = posix_spawnattr_setsigmask(&attributes, &none);
    if (failed == 0) failed = posix_spawnattr_setsigdefault(&attributes, &all);
    if (failed == 0) {
      failed =
          posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    return failed;
  }
};

// The helper's process from its start until it is reaped. Letting go of one that has not been
// seen to end (a return, an exception) kills it and waits for it: no child is left behind.
class HelperProcess {
 public:
  explicit HelperProcess(pid_t pid) : pid_(pid) {}
  ~HelperProcess() { kill_and_reap(); }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  enum class State {
    kRunning,
    kEnded,  // reaped here: its wait status is in `status`
    kLost,   // reaped elsewhere: `error` holds the errno of the wait
  };
  // Looks, without waiting, whether it has ended; past kEnded or kLost it is no longer owned.
  State poll(int& status, int& error) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return State::kEnded;
    }
    if (done < 0 && errno != EINTR) {
      error = errno;
      pid_ = -1;
      return State::kLost;
    }
    return State::kRunning;
  }

  void kill_and_reap() noexcept {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// The last non-empty line of `output`, repaired to UTF-8 and cut to its first
// kModelCheckReasonBytes bytes.
std::string last_line(std::string_view output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
    output.remove_suffix(1);
  }
  const std::size_t start = output.find_last_of('\n');
  std::string_view line = start == std::string_view::npos ? output : output.substr(start + 1);
  if (line.size() > kModelCheckReasonBytes) line = line.substr(0, kModelCheckReasonBytes);
  return json::repair_utf8(line);
}

// How a helper that ended by itself ended.
ModelCheckRun ended(int status, std::string_view output) {
  ModelCheckRun run;
  run.reason = last_line(output);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.end = ModelCheckRun::End::kPassed;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kModelRefusedExit) {
    run.end = ModelCheckRun::End::kRefused;
  } else {
    run.end = ModelCheckRun::End::kDied;
  }
  if (!run.reason.empty() || run.end == ModelCheckRun::End::kPassed) return run;
  if (WIFSIGNALED(status)) {
    const char* name = sigdescr_np(WTERMSIG(status));
    run.reason = "killed by signal " + text::decimal(WTERMSIG(status)) +
                 (name != nullptr ? std::string(" (") + name + ")" : std::string());
  } else {
    run.reason = "exit code " + text::decimal(WEXITSTATUS(status));
  }
  return run;
}

// Reads what is there to read of `fd` into `output`, keeping its last kKeptBytes; answers false
// at the end of the stream.
bool read_available(int fd, std::string& output) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  output.append(buffer, static_cast<std::size_t>(got));
  if (output.size() > 2 * kKeptBytes) output.erase(0, output.size() - kKeptBytes);
  return true;
}

}  // namespace

ModelCheckRun run_model_check(const std::filesystem::path& helper, const std::string& file,
                              std::chrono::milliseconds time_limit,
                              const std::function<bool()>& stopped) {
  const Clock::time_point start = Clock::now();
  ModelCheckRun not_started;
  if (!helper.is_absolute()) {
    // A relative path would be looked up in whatever folder this process works in.
    not_started.reason = "the helper " + helper.string() + " is not an absolute path";
    return not_started;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    not_started.reason = system_text(errno);
    return not_started;
  }
  app::Descriptor reader(ends[0]);
  pid_t pid = -1;
  {
    app::Descriptor writer(ends[1]);
    SpawnSetup setup;
    int failed = setup.prepare(writer.get());
    if (failed == 0) {
      std::string program = helper.native();
      std::string argument = file;
      char* argv[] = {program.data(), argument.data(), nullptr};
      failed =
          ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv, environ);
    }
    if (failed != 0) {
      not_started.reason = system_text(failed);
      return not_started;
    }
  }  // the helper holds the only writing end now
  HelperProcess child(pid);

  std::string output;
  bool reading = true;
  int status = 0;
  ModelCheckRun::End killed_for = ModelCheckRun::End::kPassed;
  for (;;) {
    if (!reading) {
      int error = 0;
      const HelperProcess::State state = child.poll(status, error);
      if (state == HelperProcess::State::kEnded) break;
      if (state == HelperProcess::State::kLost) {
        // Reaped elsewhere: how it ended is unknown, so it counts as not passed.
        ModelCheckRun run;
        run.end = ModelCheckRun::End::kDied;
        run.reason = "its end could not be seen: " + system_text(error);
        return run;
      }
    }
    if (stopped && stopped()) {
      killed_for = ModelCheckRun::End::kStopped;
      break;
    }
    if (Clock::now() - start >= time_limit) {
      killed_for = ModelCheckRun::End::kTimedOut;
      break;
    }
    // Past the end of its standard error the helper is ending: its exit is looked for sooner.
    pollfd wait_for{reader.get(), POLLIN, 0};
    const int ready =
        ::poll(&wait_for, reading ? 1 : 0, reading ? static_cast<int>(kTick.count()) : 1);
    if (ready > 0) reading = read_available(reader.get(), output);
  }

  if (killed_for != ModelCheckRun::End::kPassed) {
    child.kill_and_reap();
    ModelCheckRun run;
    run.end = killed_for;
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return run;
  }
  ModelCheckRun run = ended(status, output);
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return run;
}

}  // namespace karvelo::llama
