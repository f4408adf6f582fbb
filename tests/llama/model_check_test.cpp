// The model check's helper process and the identities that passed: how a helper's end reads,
// that a stop, the time limit or an exception kills and reaps it, and that a file is checked
// once per identity. Small scripts stand in for the helper where the real one would end too soon
// or could not be made to end each way; the real one checks the generated files.
#include "llama/model_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "fixture_model.h"
#include "llama/failure.h"
#include "llama/model_check_process.h"
#include "support/temp_folder.h"

namespace karvelo::llama {
namespace {

using End = ModelCheckRun::End;
using namespace std::chrono_literals;

const auto kNever = [] { return false; };

// An executable script `name` in `folder` that runs `body` in /bin/sh.
std::filesystem::path script(const std::filesystem::path& folder, const std::string& name,
                             const std::string& body) {
  const auto path = folder / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::size_t lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

TEST(ModelCheckProcessTest, TheHelpersEndReadsAsItsOutcome) {
  const ::karvelo::testing::TempFolder folder("model-check");
  // A descriptor this process leaves open across exec reaches no helper.
  const int inherited = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  const std::string odd_file = "-n 'two words' $HOME;x\n";
  struct Case {
    std::string body;
    End end;
    std::string reason;
  };
  const Case cases[] = {
      {"exit 0", End::kPassed, ""},
      {"echo 'error loading model: bad key' >&2; exit 3", End::kRefused,
       "error loading model: bad key"},
      {"echo first >&2; echo 'qwen2.cpp:57: GGML_ASSERT(x) failed' >&2; kill -ABRT $$", End::kDied,
       "qwen2.cpp:57: GGML_ASSERT(x) failed"},
      {"kill -SEGV $$", End::kDied, "killed by signal 11 (Segmentation fault)"},
      {"echo on standard output; exit 1", End::kDied, "exit code 1"},
      {"printf 'bad \\377 byte\\n\\n' >&2; exit 3", End::kRefused, "bad \xEF\xBF\xBD byte"},
      // The file is the helper's one argument, as it is.
      {"printf '%s' \"$1\" >&2; exit 3", End::kRefused, "-n 'two words' $HOME;x"},
      {"[ -e /proc/self/fd/" + std::to_string(inherited) + " ] && exit 1; exit 0", End::kPassed,
       ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].body);
    const auto helper = script(folder.path(), "helper" + std::to_string(i), cases[i].body);
    const ModelCheckRun run = run_model_check(helper, odd_file, 30s, kNever);
    EXPECT_EQ(run.end, cases[i].end);
    EXPECT_EQ(run.reason, cases[i].reason);
  }
  ::close(inherited);

  const ModelCheckRun missing = run_model_check(folder / "none", odd_file, 30s, kNever);
  EXPECT_EQ(missing.end, End::kNotStarted);
  EXPECT_EQ(missing.reason, "No such file or directory");
  EXPECT_EQ(run_model_check("sh", odd_file, 30s, kNever).end, End::kNotStarted);
}

TEST(ModelCheckProcessTest, AStopOrTheTimeLimitKillsAndReapsTheHelper) {
  const ::karvelo::testing::TempFolder folder("model-check");
  const auto pid_file = folder / "pid";
  const auto helper =
      script(folder.path(), "sleeper", "echo $$ > " + quoted(pid_file) + "; exec sleep 60");
  const auto started = [&pid_file] { return lines_of(pid_file) == 1; };
  struct Case {
    std::chrono::milliseconds limit;
    std::function<bool()> stopped;
    End end;
  };
  const Case cases[] = {{30s, started, End::kStopped}, {2s, kNever, End::kTimedOut}};
  for (const Case& c : cases) {
    std::filesystem::remove(pid_file);
    const auto start = std::chrono::steady_clock::now();
    const ModelCheckRun run = run_model_check(helper, "model.gguf", c.limit, c.stopped);
    EXPECT_EQ(run.end, c.end);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    // Killed and reaped: not even a zombie is left to signal.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
  // A stop test that throws once the helper runs: the exception passes on, the helper does not
  // outlive it.
  std::filesystem::remove(pid_file);
  const auto throws = [&started]() -> bool {
    if (started()) throw std::runtime_error("the stop test failed");
    return false;
  };
  EXPECT_THROW(run_model_check(helper, "model.gguf", 30s, throws), std::runtime_error);
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

class ModelChecksTest : public ::testing::Test {
 protected:
  ModelChecksTest() { tools::write_fixture_model(tools::FixtureModelSpec{}, model_); }

  // A helper that counts its runs in "runs", runs `before` and then the real helper.
  std::filesystem::path counting_helper(const std::string& before = "") const {
    return script(folder_.path(), "counting",
                  "echo run >> " + quoted(runs_) + "\n" + before + "\nexec " +
                      quoted(ModelChecks::helper_beside_program()) + " \"$1\"");
  }

  ::karvelo::testing::TempFolder folder_{"model-checks"};
  const std::filesystem::path model_ = folder_ / "model.gguf";
  const std::filesystem::path runs_ = folder_ / "runs";
};

TEST_F(ModelChecksTest, AnUnchangedFileIsCheckedOnceEvenByTwoAtOnce) {
  ModelChecks checks(counting_helper());
  std::optional<FileIdentity> first;
  std::optional<FileIdentity> second;
  std::thread other([&] { second = checks.ensure_passed(model_.string(), kNever); });
  first = checks.ensure_passed(model_.string(), kNever);
  other.join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(checks.ensure_passed(model_.string(), kNever), first);
  EXPECT_EQ(lines_of(runs_), 1u);

  // A new file in its place is another identity.
  std::filesystem::remove(model_);
  tools::write_fixture_model(tools::FixtureModelSpec{}, model_);
  EXPECT_NE(checks.ensure_passed(model_.string(), kNever), first);
  EXPECT_EQ(lines_of(runs_), 2u);
}

// Our reader refuses a file beyond the loader's limits before any helper loads it; what it
// refused is read again at the next load.
TEST_F(ModelChecksTest, AFileBeyondTheLoadersLimitsIsRefusedBeforeTheHelperRuns) {
  tools::FixtureModelSpec spec;
  spec.metadata["llama.block_count"] = 513u;
  tools::write_fixture_model(spec, model_);
  ModelChecks checks(counting_helper());
  for (int load = 0; load < 2; ++load) {
    try {
      checks.ensure_passed(model_.string(), kNever);
      ADD_FAILURE() << "a file beyond the loader's limits passed";
    } catch (const Failure& refused) {
      EXPECT_STREQ(refused.what(),
                   "unable to load model: llama.block_count is 513, not within 1 to 512");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(runs_));
}

// What passed is what is there when the check ends: a file written while it is checked is
// checked again, and one that never holds still is refused.
TEST_F(ModelChecksTest, AFileThatChangesWhileItIsCheckedIsCheckedAgain) {
  const std::string touch_once = "[ $(wc -l < " + quoted(runs_) + ") -eq 1 ] && touch \"$1\"";
  ModelChecks once(counting_helper(touch_once));
  const std::optional<FileIdentity> passed = once.ensure_passed(model_.string(), kNever);
  EXPECT_EQ(passed, identity_of(model_.string()));
  EXPECT_EQ(lines_of(runs_), 2u);

  std::filesystem::remove(runs_);
  ModelChecks always(counting_helper("touch \"$1\""));
  try {
    always.ensure_passed(model_.string(), kNever);
    ADD_FAILURE() << "a file that kept changing passed";
  } catch (const Failure& refused) {
    EXPECT_STREQ(refused.what(),
                 "the model file could not be loaded: it kept changing while it was checked");
  }
}

}  // namespace
}  // namespace karvelo::llama
