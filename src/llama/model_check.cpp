// Model files checked once per identity, by our reader and in the helper; see model_check.h.
#include "llama/model_check.h"

#include <sys/stat.h>

#include <system_error>
#include <utility>

#include "app/logger.h"
#include "llama/failure.h"
#include "llama/model_check_process.h"
#include "models/gguf_loader_limits.h"
#include "text/decimal.h"

namespace karvelo::llama {
namespace {

constexpr std::chrono::milliseconds kWaitTick{20};
// A file that changes under as many checks in a row is refused.
constexpr int kAttempts = 3;
constexpr std::string_view kNotLoaded = "the model file could not be loaded: ";

std::string end_name(ModelCheckRun::End end) {
  switch (end) {
    case ModelCheckRun::End::kPassed:
      return "passed";
    case ModelCheckRun::End::kRefused:
      return "refused";
    case ModelCheckRun::End::kDied:
      return "died";
    case ModelCheckRun::End::kTimedOut:
      return "timed out";
    case ModelCheckRun::End::kStopped:
      return "stopped";
    case ModelCheckRun::End::kNotStarted:
      return "not started";
  }
  return "ended";
}

void log_run(const std::string& path, const ModelCheckRun& run) {
  app::log(app::LogLevel::kDebug, "karvelo::llama",
           "model check of " + path + ": " + end_name(run.end) + " in " +
               text::decimal(run.took.count()) + " ms" +
               (run.reason.empty() ? std::string() : ": " + run.reason));
}

// The failure that refuses the file after `run`, which neither passed nor was stopped.
Failure refusal(const ModelCheckRun& run, std::chrono::milliseconds time_limit) {
  switch (run.end) {
    case ModelCheckRun::End::kRefused:
      return Failure("unable to load model: " + run.reason);
    case ModelCheckRun::End::kTimedOut:
      return Failure(std::string(kNotLoaded) + "its check did not end within " +
                     text::decimal(time_limit.count() / 1000) + " s");
    case ModelCheckRun::End::kNotStarted:
      return Failure("the model file could not be checked: " + run.reason);
    default:
      return Failure(std::string(kNotLoaded) + "llama.cpp stopped on it: " + run.reason);
  }
}

// Refuses the file at `path` when our reader finds what llama.cpp's loader would assert on, or
// cannot read it as a GGUF file (one that is not a regular file, say: a FIFO would block
// llama.cpp's open).
void check_limits(const std::string& path) {
  if (auto checked = models::check_loader_limits(path); !checked) {
    throw Failure("unable to load model: " + checked.error().message());
  }
}

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
                      status.st_mtim.tv_nsec};
}

ModelChecks::ModelChecks(std::filesystem::path helper, std::chrono::milliseconds time_limit)
    : helper_(std::move(helper)), time_limit_(time_limit) {}

std::filesystem::path ModelChecks::helper_beside_program() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return kModelCheckHelper;  // refused when it is run
  return program.parent_path() / kModelCheckHelper;
}

std::optional<FileIdentity> ModelChecks::ensure_passed(const std::string& path,
                                                       const std::function<bool()>& stopped) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::optional<FileIdentity> before = identity_of(path);
    if (!before) {
      check_limits(path);  // says why, where it can
      throw Failure("unable to load model");
    }
    {
      std::unique_lock lock(mutex_);
      while (!passed_.contains(*before) && running_.contains(*before)) {
        if (stopped()) return std::nullopt;
        check_ended_.wait_for(lock, kWaitTick);
      }
      if (passed_.contains(*before)) return before;
      running_.insert(*before);
    }
    ModelCheckRun run;
    try {
      check_limits(path);
      run = run_model_check(helper_, path, time_limit_, stopped);
    } catch (...) {
      std::lock_guard lock(mutex_);
      running_.erase(*before);
      check_ended_.notify_all();
      throw;
    }
    log_run(path, run);
    const bool unchanged = identity_of(path) == before;
    {
      std::lock_guard lock(mutex_);
      running_.erase(*before);
      if (run.end == ModelCheckRun::End::kPassed && unchanged) passed_.insert(*before);
    }
    check_ended_.notify_all();
    if (run.end == ModelCheckRun::End::kStopped) return std::nullopt;
    if (run.end != ModelCheckRun::End::kPassed) throw refusal(run, time_limit_);
    if (unchanged) return before;
    // Changed while it was checked: what passed may not be what is there now.
  }
  throw Failure(std::string(kNotLoaded) + "it kept changing while it was checked");
}

std::shared_ptr<ModelChecks> model_checks(app::AppHandle& handle) {
  if (auto checks = handle.state().get<ModelChecks>()) return checks;
  // Two first calls at once both make one; the first to register wins.
  handle.state().manage(std::make_shared<ModelChecks>(ModelChecks::helper_beside_program()));
  return handle.state().get<ModelChecks>();
}

ModelHandle load_checked_model(ModelChecks& checks, const std::string& path,
                               const llama_model_params& params,
                               const std::function<bool()>& stopped) {
  const std::optional<FileIdentity> passed = checks.ensure_passed(path, stopped);
  if (!passed) return nullptr;
  ModelHandle model(llama_model_load_from_file(path.c_str(), params));
  if (!model) throw Failure("unable to load model");
  // The graphs are built from what the load read: a file that changed since its check is not
  // the file that passed.
  if (identity_of(path) != passed) {
    throw Failure(std::string(kNotLoaded) + "it changed while it was loaded");
  }
  return model;
}

}  // namespace karvelo::llama
