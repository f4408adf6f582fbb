// The helper process that checks one model file: `karvelo-model-check FILE` loads FILE through
// llama.cpp as a generation would, gives it a context and builds its graphs, and exits 0. An
// assertion of llama.cpp's on the file ends the helper in place of the application, with the
// assertion's text as the last line of its standard error. The helper lies beside the program.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace karvelo::llama {

inline constexpr std::string_view kModelCheckHelper = "karvelo-model-check";
// The helper's exit code when llama.cpp refused the file itself (its loader or its context
// failed without ending the process); its last line of standard error says why.
inline constexpr int kModelRefusedExit = 3;
// The helper's exit code when it was not started with exactly one file.
inline constexpr int kModelCheckUsageExit = 2;
// The most memory the helper may take for its data (its allocations, not the file it reads).
inline constexpr unsigned long long kModelCheckDataBytes = 2ULL << 30;

// The most of the helper's last line that is kept as the reason.
inline constexpr std::size_t kModelCheckReasonBytes = 1000;

// How one run of the helper ended.
struct ModelCheckRun {
  enum class End {
    kPassed,      // exit 0
    kRefused,     // kModelRefusedExit
    kDied,        // a signal or another exit code: llama.cpp stopped on the file
    kTimedOut,    // killed when its time ran out
    kStopped,     // killed because `stopped` answered true
    kNotStarted,  // no process: `reason` holds the system's text
  };
  End end = End::kNotStarted;
  // The helper's last non-empty line of standard error (valid UTF-8, at most
  // kModelCheckReasonBytes), else how it ended ("killed by signal 11", "exit code 1").
  std::string reason;
  std::chrono::milliseconds took{0};
};

// Runs `helper` (an absolute path; another is not started) on `file` (handed over as its one
// argument, through no shell) and waits for it: standard input and output are /dev/null,
// standard error is read back, no other descriptor is inherited, every signal has its default
// action and the environment is this process's. The helper is killed and reaped when
// `time_limit` passes or `stopped` answers true (asked about every 20 ms), and when anything
// throws while it runs (`stopped` too, whose exception then passes on). Never leaves a child
// behind; safe to call from any thread.
ModelCheckRun run_model_check(const std::filesystem::path& helper, const std::string& file,
                              std::chrono::milliseconds time_limit,
                              const std::function<bool()>& stopped);

}  // namespace karvelo::llama
