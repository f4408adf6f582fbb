// File operations in the words of the operating system: whole-file
// reads that never block (a FIFO reads as empty), and whole-file replacement through a
// temporary file renamed into place, so that a concurrent reader sees the old record or the
// new one and never a part of either. Safe from any thread; each call has its own descriptors.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/descriptor.h"
#include "app/temporary_journal.h"

namespace karvelo::app {

// Which step of a whole-file read failed.
enum class ReadStep { kNone, kOpen, kRead };

struct FileRead {
  ReadStep failed = ReadStep::kNone;
  std::error_code error;
  std::string bytes;
};

// The whole content of the file at `path`. On failure, `failed` names the step and `error`
// the system's reason (a folder opens but fails to read: "Is a directory").
FileRead read_whole_file(const std::filesystem::path& path);

// Creates the file `path`, or empties it, and writes `bytes`; answers the system's reason on
// failure, leaving the file as far as it was written.
std::error_code write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file `target` with `bytes`: writes a fresh temporary file beside it, flushes it
// to the disk and renames it over `target`, keeping the bits of `kept_mode` of the mode of a
// file already there (a new file gets 0666 less the umask). Answers the system's reason on
// failure (a folder at `target`: "Is a directory"), after removing the temporary file;
// `target` is then unchanged.
std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes,
                             mode_t kept_mode = 07777);

// The same for the file `name` in the folder open at `folder` (a descriptor, O_PATH will do):
// the temporary file is made, renamed and, on failure, removed relative to that folder, so a
// rename of the folder or a link put in its place meanwhile cannot send any of it elsewhere.
std::error_code replace_file_at(int folder, const std::string& name, std::string_view bytes,
                                mode_t kept_mode = 07777);

// Whether `name` has the form of the temporary file replace_file writes beside a file named
// `target_name` ("." + `target_name`, cut to leave room within the name limit, + ".write-"
// and six more characters).
bool is_replacement_temporary(std::string_view name, std::string_view target_name);

// A file that will replace the file `name` of a folder, written under a temporary name beside
// it (see is_replacement_temporary) and renamed over it only by place(): a reader of `name`,
// or a process that has it mapped, keeps the old file whole until then. Removed when
// destroyed unless placed. Holds its own descriptor of the folder. The temporary is journaled
// and locked from before it is made until it is placed or removed (temporary_journal.h), so
// that if its process is killed the next sweep removes it, and no sweep does while it lives.
class ReplacementFile {
 public:
  // Creates the temporary file beside `name` in the folder open at `folder`, with the mode the
  // replacement will have: the bits of `kept_mode` of the mode of a file already at `name`,
  // else 0666 less the umask (applied by the kernel as it creates the file; the process's
  // umask is never changed). Fails with "Is a directory" for a folder at `name`.
  static ReplacementFile create(int folder, const std::string& name, mode_t kept_mode,
                                std::error_code& error);
  ReplacementFile(ReplacementFile&& other) noexcept
      : folder_(std::move(other.folder_)),
        name_(std::move(other.name_)),
        temporary_(std::exchange(other.temporary_, {})),
        file_(std::move(other.file_)),
        journal_(std::move(other.journal_)) {}
  ReplacementFile& operator=(ReplacementFile&&) noexcept;
  ~ReplacementFile();

  int fd() const { return file_.get(); }
  const std::string& temporary_name() const { return temporary_; }
  // Flushes the file to the disk and renames it over `name`; on failure it is removed.
  std::error_code place();

 private:
  ReplacementFile(Descriptor folder, std::string name, std::string temporary, Descriptor file,
                  JournaledTemporary journal = {})
      : folder_(std::move(folder)),
        name_(std::move(name)),
        temporary_(std::move(temporary)),
        file_(std::move(file)),
        journal_(std::move(journal)) {}
  void remove();

  Descriptor folder_;
  std::string name_;
  std::string temporary_;  // empty once placed or removed
  Descriptor file_;
  JournaledTemporary journal_;
};

// Writes all of `bytes` to the open descriptor `fd`, retrying short and interrupted writes;
// answers the system's reason on failure.
std::error_code write_all(int fd, std::string_view bytes);

// Copies what is left of the file open at `from` to the descriptor `to`, in the kernel where
// it can (copy_file_range), else through a buffer; answers the system's reason on failure.
std::error_code copy_all(int from, int to);

// The system's text for an error: "No such file or directory".
inline std::string os_text(const std::error_code& error) { return error.message(); }

}  // namespace karvelo::app
