// The .env reader; see dotenv.h.
#include "app/dotenv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "app/console.h"
#include "app/files.h"

namespace karvelo::app {
namespace {

bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

class DotenvParser {
 public:
  explicit DotenvParser(std::string_view text) : text_(text) {}

  std::optional<std::map<std::string, std::string>> parse() {
    std::map<std::string, std::string> vars;
    while (skip_blank_lines(), pos_ < text_.size()) {
      if (peek() == '#') {
        skip_to_line_end();
        continue;
      }
      if (text_.substr(pos_, 7) == "export ") pos_ += 7;
      skip_blanks();
      if (!is_key_start(peek())) return std::nullopt;
      const std::size_t key_start = pos_;
      while (is_key_char(peek())) ++pos_;
      std::string key(text_.substr(key_start, pos_ - key_start));
      skip_blanks();
      if (peek() != '=') return std::nullopt;
      ++pos_;
      skip_blanks();
      auto value = read_value();
      if (!value) return std::nullopt;
      vars[std::move(key)] = std::move(*value);
    }
    return vars;
  }

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skip_blanks() {
    while (is_blank(peek())) ++pos_;
  }
  void skip_blank_lines() {
    while (pos_ < text_.size() && (is_blank(peek()) || peek() == '\n' || peek() == '\r')) ++pos_;
  }
  void skip_to_line_end() {
    while (pos_ < text_.size() && peek() != '\n') ++pos_;
  }
  // After a closing quote only blanks and a comment may follow on the line.
  bool finish_line() {
    skip_blanks();
    if (peek() == '#') skip_to_line_end();
    if (peek() == '\r') ++pos_;
    return pos_ >= text_.size() || peek() == '\n';
  }

  std::optional<std::string> read_value() {
    std::string value;
    const char quote = peek();
    if (quote == '\'' || quote == '"') {
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) return std::nullopt;
        const char c = text_[pos_++];
        if (c == quote) break;
        if (quote == '"' && c == '\\' && pos_ < text_.size()) {
          const char e = text_[pos_++];
          switch (e) {
            case 'n':
              value += '\n';
              break;
            case 't':
              value += '\t';
              break;
            case 'r':
              value += '\r';
              break;
            case '"':
            case '\\':
            case '$':
              value += e;
              break;
            default:
              value += '\\';
              value += e;
          }
          continue;
        }
        value += c;
      }
      if (!finish_line()) return std::nullopt;
      return value;
    }
    while (pos_ < text_.size() && peek() != '\n') {
      if (peek() == '#' && (value.empty() || is_blank(value.back()))) {
        skip_to_line_end();
        break;
      }
      value += text_[pos_++];
    }
    while (!value.empty() && (is_blank(value.back()) || value.back() == '\r')) value.pop_back();
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The variables a .env may set: those that configure this program's peers and languages. The
// hubs' addresses and token; the proxies libcurl reads (it takes http_proxy in lower case only);
// the interface languages; the model runtime's own (every "GGML_" and "LLAMA_" name) and the
// device selection of its GPU drivers. Anything else a file names (a desktop launcher, a
// configuration or data folder, a TLS key log, a loader path) stays as the environment has it.
constexpr std::string_view kFileVariables[] = {
    "HF_ENDPOINT",
    "HF_TOKEN",
    "MODELSCOPE_ENDPOINT",
    "http_proxy",
    "https_proxy",
    "HTTPS_PROXY",
    "all_proxy",
    "ALL_PROXY",
    "no_proxy",
    "NO_PROXY",
    "LANGUAGE",
    "LC_ALL",
    "LC_MESSAGES",
    "LANG",
    "CUDA_VISIBLE_DEVICES",
    "HIP_VISIBLE_DEVICES",
    "ROCR_VISIBLE_DEVICES",
    "ONEAPI_DEVICE_SELECTOR",
};
constexpr std::string_view kRuntimePrefixes[] = {"GGML_", "LLAMA_"};
// The runtime's names that load code: a backend library, a device's kernels.
constexpr std::string_view kRuntimeCodePaths[] = {"GGML_BACKEND_PATH", "GGML_ET_KERNELS_PATH"};

bool may_come_from_file(std::string_view name) {
  if (std::ranges::find(kFileVariables, name) != std::end(kFileVariables)) return true;
  return std::ranges::any_of(
             kRuntimePrefixes,
             [name](std::string_view prefix) { return name.starts_with(prefix); }) &&
         std::ranges::find(kRuntimeCodePaths, name) == std::end(kRuntimeCodePaths);
}

// Why a file or folder with the status `st` could hold what someone else chose: it belongs to
// another user than this one and root, or its group or everyone may write it (a sticky folder
// such as /tmp included: whoever made the file there owns it).
std::optional<std::string> foreign(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return "it belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "others can write it";
  return std::nullopt;
}

// Why the open .env `fd`, found at `path`, is not to be read: the file, the folder it lies in,
// or (for a symbolic link) the folder of the file it names could hold another user's text.
std::optional<std::string> why_unsafe(int fd, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  if (auto reason = foreign(st)) return "the file: " + *reason;
  std::vector<std::filesystem::path> folders{path.parent_path()};
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return "its link cannot be resolved";
    folders.push_back(target.parent_path());
  }
  for (const auto& folder : folders) {
    if (::stat(folder.c_str(), &st) != 0) return "its folder cannot be read";
    if (auto reason = foreign(st)) return "the folder " + folder.string() + ": " + *reason;
  }
  return std::nullopt;
}

// The whole content of `fd`; nothing when a read fails.
std::optional<std::string> read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

// The variables a loaded .env set, each with that file.
class DotenvRecord {
 public:
  void note(const std::string& name, const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    files_.insert_or_assign(name, file);
  }
  std::optional<std::filesystem::path> file_of(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(name);
    if (found == files_.end()) return std::nullopt;
    return found->second;
  }

 private:
  mutable std::mutex mutex_;  // guards files_
  std::map<std::string, std::filesystem::path, std::less<>> files_;
};

DotenvRecord& dotenv_record() {
  static DotenvRecord record;
  return record;
}

}  // namespace

std::optional<std::map<std::string, std::string>> parse_dotenv(std::string_view text) {
  return DotenvParser(text).parse();
}

std::optional<std::filesystem::path> load_dotenv(const std::filesystem::path& start) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(start, ec);
  if (ec) return std::nullopt;
  for (;; dir = dir.parent_path()) {
    const auto candidate = dir / ".env";
    if (std::filesystem::is_regular_file(candidate, ec)) {
      const Descriptor fd(::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
      if (fd.get() < 0) return std::nullopt;
      if (auto unsafe = why_unsafe(fd.get(), candidate)) {
        eprint_line("karvelo: ignoring " + candidate.string() + ": " + *unsafe);
      } else {
        const std::optional<std::string> text = read_all(fd.get());
        if (!text) return std::nullopt;
        auto vars = parse_dotenv(*text);
        if (!vars) return std::nullopt;
        for (const auto& [key, value] : *vars) {
          if (!may_come_from_file(key)) {
            eprint_line("karvelo: " + candidate.string() + ": skipped " + key +
                        ", which a .env does not set");
          } else if (std::getenv(key.c_str()) == nullptr) {
            ::setenv(key.c_str(), value.c_str(), 0);
            dotenv_record().note(key, candidate);
          }
        }
        return candidate;
      }
    }
    if (!dir.has_relative_path()) return std::nullopt;
  }
}

std::optional<std::filesystem::path> dotenv_file_of(std::string_view name) {
  return dotenv_record().file_of(name);
}

}  // namespace karvelo::app
