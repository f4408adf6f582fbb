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
// file already there (a new file gets the umask's). Answers the system's reason on failure (a
// folder at `target`: "Is a directory"), after removing the temporary file; `target` is then
// unchanged.
std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes,
                             mode_t kept_mode = 07777);

// The same for the file `name` in the folder open at `folder` (a descriptor, O_PATH will do):
// the temporary file is made, renamed and, on failure, removed relative to that folder, so a
// rename of the folder or a link put in its place meanwhile cannot send any of it elsewhere.
std::error_code replace_file_at(int folder, const std::string& name, std::string_view bytes,
                                mode_t kept_mode = 07777);

// Whether `name` has the form of the temporary file replace_file writes beside a file named
// `target_name` (".<target_name>.write-" and six more characters).
bool is_replacement_temporary(std::string_view name, std::string_view target_name);

// An open file descriptor, closed when destroyed (a negative one holds nothing).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  int get() const { return fd_; }
  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now, answering the reason when the close reports a failed write.
  std::error_code close();

 private:
  int fd_;
};

// Writes all of `bytes` to the open descriptor `fd`, retrying short and interrupted writes;
// answers the system's reason on failure.
std::error_code write_all(int fd, std::string_view bytes);

// The system's text for an error: "No such file or directory".
inline std::string os_text(const std::error_code& error) { return error.message(); }

}  // namespace karvelo::app
