// The journal of the program's temporaries and its sweep; see temporary_journal.h.
//
// An entry is the file "<16 hex digits>" in the journal's folder, written as ".<id>.new" and
// renamed to its name once whole. Its first line journals the temporary before it is made,
//   temporary <form> <folder's device> <folder's inode> <folder's path> <name> <target>
// the second, appended once the file is made, its identity:
//   made <device> <inode>
// (the path and the names percent-encoded, so a line holds no space or line break of theirs).
#include "app/temporary_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "app/files.h"
#include "text/decimal.h"
#include "text/percent_decode.h"

namespace karvelo::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalFolder = "temporaries";
constexpr std::size_t kIdDigits = 16;
constexpr std::string_view kStagingSuffix = ".new";
// Far above any entry this program writes (two lines, two paths of at most PATH_MAX).
constexpr std::size_t kEntryLimit = 3 * PATH_MAX;

struct Journal {
  std::mutex mutex;  // guards data_dir
  fs::path data_dir;
};

Journal& journal() {
  static Journal instance;
  return instance;
}

fs::path journaled_data_dir() {
  Journal& all = journal();
  std::lock_guard lock(all.mutex);
  return all.data_dir;
}

std::string new_id() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(kIdDigits, '0');
  std::uint64_t bits = random();
  for (char& digit : id) {
    digit = kHex[bits & 15];
    bits >>= 4;
  }
  return id;
}

bool is_id(std::string_view name) {
  return name.size() == kIdDigits && name.find_first_not_of("0123456789abcdef") == name.npos;
}

std::string staging_name(std::string_view id) {
  return "." + std::string(id) + std::string(kStagingSuffix);
}

// The id of a staging name, or nothing.
std::optional<std::string_view> staged_id(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kStagingSuffix)) return std::nullopt;
  const std::string_view id = name.substr(1, name.size() - 1 - kStagingSuffix.size());
  if (!is_id(id)) return std::nullopt;
  return id;
}

std::string encoded(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7f && byte != '%') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The folder open at `fd` as the kernel names it now: absolute, links resolved.
std::optional<fs::path> path_of(int fd) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + text::decimal(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer || buffer[0] != '/') {
    return std::nullopt;
  }
  return fs::path(std::string(buffer, static_cast<std::size_t>(n)));
}

// The journal's folder, opened; made (private) when it is missing.
Descriptor open_journal(const fs::path& data_dir, bool create) {
  const fs::path folder = temporaries_journal(data_dir);
  Descriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 && errno == ENOENT && create) {
    ::mkdir(folder.c_str(), 0700);
    fd = Descriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return fd;
}

// ---- reading an entry ----

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

struct Entry {
  TemporaryForm form{};
  Identity folder;
  fs::path folder_path;
  std::string name;
  std::string target;
  std::optional<Identity> made;
};

// Splits off the line at the front of `text`; nothing when no line break ends it.
std::optional<std::string_view> take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  if (end == text.npos) return std::nullopt;
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t end = std::min(line.find(' '), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(std::min(end + 1, line.size()));
  }
  return words;
}

template <class T>
std::optional<T> number(std::string_view word) {
  T value{};
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || word.empty()) return std::nullopt;
  return value;
}

std::optional<Identity> identity_from(std::string_view device, std::string_view inode) {
  const auto d = number<dev_t>(device);
  const auto i = number<ino_t>(inode);
  if (!d || !i) return std::nullopt;
  return Identity{*d, *i};
}

// The entry the text holds, or nothing when its first line is not whole and well formed. A
// second line that is not whole (a write cut short) counts as absent.
std::optional<Entry> parse_entry(std::string_view text) {
  const auto first = take_line(text);
  if (!first) return std::nullopt;
  const auto words = words_of(*first);
  if (words.size() != 7 || words[0] != "temporary" || words[1].size() != 1) return std::nullopt;
  Entry entry;
  entry.form = static_cast<TemporaryForm>(words[1][0]);
  if (entry.form != TemporaryForm::kReplacement && entry.form != TemporaryForm::kModelDownload) {
    return std::nullopt;
  }
  const auto folder = identity_from(words[2], words[3]);
  const auto path = text::percent_decode_strict(words[4]);
  const auto name = text::percent_decode_strict(words[5]);
  const auto target = text::percent_decode_strict(words[6]);
  if (!folder || !path || !name || !target) return std::nullopt;
  entry.folder = *folder;
  entry.folder_path = *path;
  entry.name = *name;
  entry.target = *target;
  if (const auto second = take_line(text)) {
    const auto made = words_of(*second);
    if (made.size() == 3 && made[0] == "made") entry.made = identity_from(made[1], made[2]);
  }
  return entry;
}

// ---- what an entry may name ----

bool is_single_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos &&
         name.size() <= NAME_MAX;
}

// Absolute, normal ("." and ".." and doubled or trailing "/" make it another text).
bool is_normal_absolute(const fs::path& path) {
  return path.is_absolute() && path == path.lexically_normal() &&
         (path == "/" || !path.native().ends_with('/'));
}

// Whether `folder` is data_dir / "models" / model / tag.
bool is_model_folder(const fs::path& folder, const fs::path& data_dir) {
  std::error_code error;
  const fs::path models = fs::weakly_canonical(data_dir / "models", error);
  if (error) return false;
  const fs::path tag = folder.parent_path();
  return tag.parent_path() == models && is_single_name(folder.filename().native()) &&
         is_single_name(tag.filename().native());
}

bool has_its_form(const Entry& entry, const fs::path& data_dir) {
  if (!is_single_name(entry.name) || !is_single_name(entry.target) ||
      !is_normal_absolute(entry.folder_path)) {
    return false;
  }
  switch (entry.form) {
    case TemporaryForm::kReplacement:
      return is_replacement_temporary(entry.name, entry.target);
    case TemporaryForm::kModelDownload:
      return entry.target == entry.name && is_model_folder(entry.folder_path, data_dir) &&
             (entry.name == kDownloadRecordTemporary ||
              (entry.name.ends_with(kDownloadPartSuffix) &&
               entry.name.size() > kDownloadPartSuffix.size()));
  }
  return false;
}

// ---- the sweep ----

// What became of an entry's temporary.
enum class Outcome {
  kSettled,  // gone already, not the journaled file, or not the sweep's to remove: the entry goes
  kRemoved,  // removed by this sweep: the entry goes
  kLive,     // locked, or not to be told now: the entry stays
};

Outcome sweep_temporary(const Entry& entry, const fs::path& data_dir, const TemporaryScope& scope) {
  if (!entry.made || !has_its_form(entry, data_dir)) return Outcome::kSettled;
  const Descriptor folder(
      ::open(entry.folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // No folder, or something else at its path: the journaled folder is not there.
  if (folder.get() < 0) {
    return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? Outcome::kSettled
                                                                 : Outcome::kLive;
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) return Outcome::kLive;
  // Another folder at the journaled path, or the journaled one reached through a link now.
  if (identity_of(info) != entry.folder || path_of(folder.get()) != entry.folder_path) {
    return Outcome::kSettled;
  }
  if (!scope(entry.folder_path / entry.target)) return Outcome::kSettled;
  const Descriptor file(::openat(folder.get(), entry.name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return errno == ENOENT || errno == ELOOP ? Outcome::kSettled : Outcome::kLive;
  if (::fstat(file.get(), &info) != 0) return Outcome::kLive;
  if (!S_ISREG(info.st_mode) || identity_of(info) != *entry.made) return Outcome::kSettled;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return Outcome::kLive;
  struct stat named {};
  if (::fstatat(folder.get(), entry.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      identity_of(named) != *entry.made) {
    return Outcome::kSettled;
  }
  return ::unlinkat(folder.get(), entry.name.c_str(), 0) == 0 ? Outcome::kRemoved : Outcome::kLive;
}

std::optional<std::string> read_bounded(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kEntryLimit) return std::nullopt;
  }
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return names;
  const std::unique_ptr<DIR, DirCloser> dir(fdopendir(own));
  if (!dir) {
    ::close(own);
    return names;
  }
  while (const dirent* entry = readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

// Sweeps the entry `name`; answers whether it removed a temporary.
bool sweep_entry(int journal, const std::string& name, const fs::path& data_dir,
                 const TemporaryScope& scope) {
  const bool staged = staged_id(name).has_value();
  if (!staged && !is_id(name)) return false;  // not an entry: left as it is
  const Descriptor entry(
      ::openat(journal, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (entry.get() < 0) return false;
  struct stat info {};
  // Locked: its writer lives. Unlinked meanwhile: its writer ended it.
  if (::fstat(entry.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::flock(entry.get(), LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  struct stat named {};
  if (::fstat(entry.get(), &info) != 0 || info.st_nlink == 0 ||
      ::fstatat(journal, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      identity_of(named) != identity_of(info)) {
    return false;
  }
  // A staged entry never named a made temporary; one that does not read whole is not trusted.
  Outcome outcome = Outcome::kSettled;
  if (!staged) {
    const auto text = read_bounded(entry.get());
    const auto parsed = text ? parse_entry(*text) : std::nullopt;
    if (parsed) outcome = sweep_temporary(*parsed, data_dir, scope);
  }
  if (outcome != Outcome::kLive) ::unlinkat(journal, name.c_str(), 0);
  return outcome == Outcome::kRemoved;
}

}  // namespace

fs::path temporaries_journal(const fs::path& data_dir) { return data_dir / kJournalFolder; }

void journal_temporaries_under(const fs::path& data_dir) {
  Journal& all = journal();
  std::lock_guard lock(all.mutex);
  all.data_dir = data_dir;
}

JournaledTemporary JournaledTemporary::begin(int folder, std::string_view name, TemporaryForm form,
                                             std::string_view target) {
  JournaledTemporary entry;
  const fs::path data_dir = journaled_data_dir();
  if (data_dir.empty()) return entry;
  struct stat info {};
  const auto folder_path = path_of(folder);
  if (!folder_path || ::fstat(folder, &info) != 0) return entry;
  Descriptor journal = open_journal(data_dir, true);
  if (journal.get() < 0) return entry;
  const std::string id = new_id();
  const std::string staging = staging_name(id);
  Descriptor file(::openat(journal.get(), staging.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return entry;
  std::string line = "temporary ";
  line += static_cast<char>(form);
  line += " " + text::decimal(info.st_dev) + " " + text::decimal(info.st_ino) + " " +
          encoded(folder_path->native()) + " " + encoded(name) + " " +
          encoded(target.empty() ? name : target) + "\n";
  if (::flock(file.get(), LOCK_EX) != 0 || write_all(file.get(), line) ||
      ::renameat(journal.get(), staging.c_str(), journal.get(), id.c_str()) != 0) {
    ::unlinkat(journal.get(), staging.c_str(), 0);
    return entry;
  }
  entry.journal_ = std::move(journal);
  entry.entry_ = id;
  entry.entry_file_ = std::move(file);
  return entry;
}

JournaledTemporary JournaledTemporary::begin(const fs::path& path, TemporaryForm form) {
  const fs::path parent = path.parent_path();
  const Descriptor folder(
      ::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return {};
  return begin(folder.get(), path.filename().native(), form, {});
}

JournaledTemporary& JournaledTemporary::operator=(JournaledTemporary&& other) noexcept {
  if (this != &other) {
    end();
    journal_ = std::move(other.journal_);
    entry_ = std::exchange(other.entry_, {});
    entry_file_ = std::move(other.entry_file_);
    temporary_ = std::move(other.temporary_);
  }
  return *this;
}

void JournaledTemporary::made(int fd) {
  if (entry_.empty()) return;
  struct stat info {};
  Descriptor held(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  // Locked before its identity is recorded, so no sweep finds it recorded and unlocked.
  if (held.get() < 0 || ::fstat(held.get(), &info) != 0 || ::flock(held.get(), LOCK_EX) != 0) {
    return;
  }
  temporary_ = std::move(held);
  write_all(entry_file_.get(),
            "made " + text::decimal(info.st_dev) + " " + text::decimal(info.st_ino) + "\n");
}

void JournaledTemporary::made(const fs::path& path) {
  const Descriptor file(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() >= 0) made(file.get());
}

void JournaledTemporary::end() {
  if (!entry_.empty()) ::unlinkat(journal_.get(), entry_.c_str(), 0);
  entry_.clear();
  temporary_ = Descriptor(-1);
  entry_file_ = Descriptor(-1);
  journal_ = Descriptor(-1);
}

std::size_t sweep_journaled_temporaries(const fs::path& data_dir, const TemporaryScope& scope) {
  const Descriptor journal = open_journal(data_dir, false);
  if (journal.get() < 0) return 0;
  std::size_t removed = 0;
  for (const std::string& name : names_in(journal.get())) {
    removed += sweep_entry(journal.get(), name, data_dir, scope);
  }
  return removed;
}

}  // namespace karvelo::app
