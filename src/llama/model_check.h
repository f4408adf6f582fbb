// The check a model file passes before this process loads it: llama.cpp's loader and graph
// builders assert on values and shapes they take on trust (a block count beyond its tables, a
// head length the rope does not cover, key and value lengths that differ where an architecture
// needs them equal, and many more), and an assertion ends the whole process. So a file is first
// read with our own reader against the loader's limits (models/gguf_loader_limits.h), which also
// refuses what is not a regular file, then loaded, given a context and its graphs built in the
// helper process (model_check_process.h), and refused with the reader's or the helper's reason
// when either ends badly. A file passes once per identity: a later load of the same unchanged
// file reads nothing of it and runs no helper.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/app_handle.h"
#include "llama/handles.h"

namespace karvelo::llama {

// How long the helper may take over one file.
inline constexpr std::chrono::milliseconds kModelCheckTimeLimit = std::chrono::seconds(60);

// What tells one version of a file from another: a file replaced, grown or written has another.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_seconds = 0;
  long modified_nanoseconds = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the regular file at `path`, its links followed; nullopt when there is none.
std::optional<FileIdentity> identity_of(const std::string& path);

// The identities that passed, and the checks running now. Safe to use from any thread.
class ModelChecks {
 public:
  explicit ModelChecks(std::filesystem::path helper,
                       std::chrono::milliseconds time_limit = kModelCheckTimeLimit);

  // The helper beside this program's executable.
  static std::filesystem::path helper_beside_program();

  // Makes sure the file at `path` passed: answers at once for an identity that passed before;
  // waits for a check of the same identity that another thread runs, else checks the loader's
  // limits and runs the helper. Answers the identity that passed, or nullopt when `stopped`
  // answered true first (the helper is killed). Throws Failure when the file is refused:
  // "unable to load model: …" with the reader's reason when it is beyond the loader's limits or
  // no GGUF file (plain "unable to load model" when it is gone), "unable to load model: …" when
  // llama.cpp refuses it itself, "the model file could not be loaded: llama.cpp stopped on it:
  // …" with the assertion's text when llama.cpp ends on it, and texts saying so when the check
  // ran out of time, could not be started or the file kept changing under it.
  std::optional<FileIdentity> ensure_passed(const std::string& path,
                                            const std::function<bool()>& stopped);

 private:
  const std::filesystem::path helper_;
  const std::chrono::milliseconds time_limit_;
  std::mutex mutex_;
  std::condition_variable check_ended_;
  std::set<FileIdentity> passed_;
  std::set<FileIdentity> running_;
};

// The application's checks, made with the helper beside the program on the first call unless
// a test registered its own.
std::shared_ptr<ModelChecks> model_checks(app::AppHandle& handle);

// Loads the model at `path` with `params` once `checks` passed it. Answers no model when
// `stopped` ended the check first; throws Failure as ensure_passed does, "unable to load model"
// when llama.cpp refuses it, and when the file changed between its check and its load.
ModelHandle load_checked_model(ModelChecks& checks, const std::string& path,
                               const llama_model_params& params,
                               const std::function<bool()>& stopped);

}  // namespace karvelo::llama
