// Unpacking and the folder swap; see update_install.h.
#include "shell/plugins/updater/update_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <vector>

#include "app/files.h"
#include "shell/plugins/updater/update_files.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

// A tar archive is laid out in blocks of this size: each header fills one, and each body is padded
// to a whole number of them.
constexpr size_t kBlock = 512;
constexpr size_t kPiece = 1 << 16;
// A long name or a pax header is read whole; far more than any real one needs.
constexpr uint64_t kMaxHeaderData = 1 << 20;
// Links followed while resolving one link's target, as the kernel's own bound.
constexpr int kMaxLinkHops = 40;

// To be called straight after the failing call, before another one can change errno.
std::string system_text() { return std::strerror(errno); }

// The decompressed bytes of a gzip stream whose compressed bytes `input` delivers (answering
// 0 at their end, less than 0 on a read failure).
class Inflater {
 public:
  using Input = std::function<ssize_t(char* buffer, size_t size)>;

  explicit Inflater(Input input) : input_(std::move(input)) {
    // 15 is zlib's largest window; adding 16 makes it accept the gzip format only.
    started_ = inflateInit2(&stream_, 15 + 16) == Z_OK;
  }
  ~Inflater() {
    if (started_) inflateEnd(&stream_);
  }
  // Not copyable: two copies would both end the same decoder, and `next_in` points into this
  // object's own `compressed_`.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Fills `out` whole; the reason when the stream cannot give that much.
  std::optional<std::string> read(char* out, size_t size) {
    if (!started_) return "the gzip decoder failed to start";
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    // The cast to zlib's 32-bit count loses nothing, as callers ask for 1 MiB at most
    // (kMaxHeaderData).
    stream_.avail_out = static_cast<uInt>(size);
    while (stream_.avail_out > 0) {
      // Reached only while bytes are still wanted. A stream that ends just as `out` fills is a
      // success, and the next read of a byte or more then fails.
      if (ended_) return "the package is truncated";
      // Compressed bytes left from an earlier call are used up before more are fetched, so reads
      // may cut the stream anywhere.
      if (stream_.avail_in == 0) {
        const ssize_t n = input_(compressed_.data(), compressed_.size());
        if (n < 0) return "the package cannot be read: " + system_text();
        if (n == 0) return "the package is truncated";
        stream_.next_in = reinterpret_cast<Bytef*>(compressed_.data());
        stream_.avail_in = static_cast<uInt>(n);
      }
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        return "the package is not a gzip-compressed tar file";
      }
    }
    return std::nullopt;
  }

  // Reads and drops `size` bytes.
  std::optional<std::string> skip(uint64_t size) {
    // A gzip stream cannot be jumped over, so skipped bytes are decompressed into a scratch
    // buffer, 64 KiB at a time. Truncation is thereby noticed here too.
    std::array<char, kPiece> sink;
    while (size > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, sink.size()));
      if (auto failure = read(sink.data(), n)) return failure;
      size -= n;
    }
    return std::nullopt;
  }

 private:
  Input input_;
  z_stream stream_{};
  bool started_ = false;
  bool ended_ = false;
  std::array<char, kPiece> compressed_{};
};

// A header field ends at its first NUL, or fills its whole width when it has none.
std::string_view field(std::string_view header, size_t offset, size_t length) {
  std::string_view f = header.substr(offset, length);
  return f.substr(0, f.find('\0'));
}

std::optional<uint64_t> octal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  // "0000644" reads as 420. A blank field, a digit above 7 or any stray character gives nothing,
  // which unpack treats as a broken archive.
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parts of an entry's path below the install folder, or nothing when it would leave it.
std::optional<std::vector<std::string>> inside(std::string_view name) {
  // Normalising first lets harmless detours through: "a/../b" becomes "b", while "../b" keeps its
  // ".." and is refused. "./" leaves no parts at all, which is a valid answer meaning the install
  // folder itself; an empty name is refused.
  const fs::path path = fs::path(name).lexically_normal();
  if (path.is_absolute() || path.empty()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : path) {
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part.string());
  }
  return parts;
}

// The first `count` parts as a path for the *at calls on the root descriptor: {"lib", "x"} with 2
// gives "./lib/x", and a count of 0 gives ".", the root.
std::string joined(const std::vector<std::string>& parts, size_t count) {
  std::string path = ".";
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path;
}

// A pax record is "LENGTH KEY=VALUE" and a line feed, the length counting the whole record, its
// own digits included. In "12 path=a/b\n" the space is at 2, so the text is the 12 - 2 - 2 = 8
// characters "path=a/b". The last path record wins; a malformed record ends the reading and keeps
// what was found before it.
std::optional<std::string> pax_path(std::string_view records) {
  std::optional<std::string> path;
  while (!records.empty()) {
    const size_t space = records.find(' ');
    size_t length = 0;
    if (space == std::string_view::npos ||
        std::from_chars(records.data(), records.data() + space, length).ec != std::errc() ||
        length <= space || length > records.size()) {
      break;
    }
    std::string_view record = records.substr(space + 1, length - space - 2);
    if (record.starts_with("path=")) path = std::string(record.substr(5));
    records.remove_prefix(length);
  }
  return path;
}

// The folder being unpacked, reached only through descriptors and never through a symbolic
// link, so that no entry can write anywhere but below it.
class Staging {
 public:
  explicit Staging(const fs::path& folder)
      : root_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  bool opened() const { return root_.get() >= 0; }

  // The folder of the first `count` parts, made where missing; the reason when a part is a
  // link or no folder.
  std::optional<std::string> open_folder(const std::vector<std::string>& parts, size_t count,
                                         const std::string& name, app::Descriptor& out) const {
    // Works on a duplicate, because `current` is replaced, and so closed, at each step down while
    // the root must stay open.
    app::Descriptor current(::dup(root_.get()));
    for (size_t i = 0; i < count; ++i) {
      const char* part = parts[i].c_str();
      // Going down one part at a time matters: O_NOFOLLOW guards only the last part of a path, so
      // opening "a/b" at once would follow a link at "a".
      int fd = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        // An already existing entry is no failure here; the second openat decides whether it is a
        // real folder.
        if (::mkdirat(current.get(), part, 0755) != 0 && errno != EEXIST) {
          return name + ": " + system_text();
        }
        fd = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) {
        // Only to word the reason: the open has already failed. The substr drops the leading "./".
        if (is_link(joined(parts, i + 1))) {
          return "the package entry " + name + " passes through the symbolic link " +
                 joined(parts, i + 1).substr(2);
        }
        return name + ": " + system_text();
      }
      current = app::Descriptor(fd);
    }
    out = std::move(current);
    return std::nullopt;
  }

  // Whether the link text `target` of a link in the folder `base` names a place inside the
  // folder once the links unpacked so far are followed. A ".." after a part that does not
  // exist yet is refused: a later entry could make that part a link and change the meaning.
  bool resolves_inside(std::vector<std::string> base, const fs::path& target) const {
    // One count for the whole resolution, passed by reference through the nested calls, so that
    // links pointing at each other run out of hops instead of recursing for ever.
    int hops = 0;
    return resolve(std::move(base), target, hops).has_value();
  }

 private:
  // The parts of the place `target` names from the folder `at`, its links followed.
  std::optional<std::vector<std::string>> resolve(std::vector<std::string> at,
                                                  const fs::path& target, int& hops) const {
    // `at` always names a place reached with its links already resolved, as a list of parts below
    // the root. For a link in "lib", the target "../share/x" goes from {lib} to {} to {share, x}
    // and is accepted; "../../x" meets its second ".." with an empty list and is refused.
    if (target.is_absolute()) return std::nullopt;
    for (const auto& item : target) {
      const std::string part = item.string();
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (at.empty() || !exists(joined(at, at.size()))) return std::nullopt;
        at.pop_back();
        continue;
      }
      at.push_back(part);
      const std::string path = joined(at, at.size());
      // A part that is no link, or does not exist yet, simply stays in the list.
      if (!is_link(path)) continue;
      if (++hops > kMaxLinkHops) return std::nullopt;
      std::array<char, 4096> text{};
      const ssize_t n = ::readlinkat(root_.get(), path.c_str(), text.data(), text.size());
      // A text that fills the buffer may have been cut short, so it is refused rather than judged
      // by its beginning.
      if (n < 0 || static_cast<size_t>(n) == text.size()) return std::nullopt;
      // A link's text counts from the folder that holds the link, so the link's own name comes off
      // before its target is resolved.
      at.pop_back();
      auto next = resolve(std::move(at), std::string(text.data(), static_cast<size_t>(n)), hops);
      if (!next) return std::nullopt;
      at = std::move(*next);
    }
    return at;
  }

  // Looks at the entry itself, so a link that points nowhere still exists.
  bool exists(const std::string& path) const {
    struct stat st {};
    return ::fstatat(root_.get(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  bool is_link(const std::string& path) const {
    struct stat st {};
    return ::fstatat(root_.get(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(st.st_mode);
  }

  app::Descriptor root_;
};

// Writes the next `size` bytes of the stream to a new file and leaves the padding unread for the
// caller. O_EXCL refuses a name already taken, so a second entry of the same name fails instead of
// overwriting a file or writing through a link. The mask drops the set-user-id bit and write
// access for others: 04777 becomes 0755, 0644 stays as it is.
std::optional<std::string> write_entry(Inflater& input, uint64_t size, int folder,
                                       const std::string& file, const std::string& name,
                                       mode_t mode) {
  app::Descriptor fd(::openat(folder, file.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0755));
  if (fd.get() < 0) return name + ": " + system_text();
  std::array<char, kPiece> piece;
  while (size > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, piece.size()));
    if (auto failure = input.read(piece.data(), n)) return failure;
    if (const std::error_code error = app::write_all(fd.get(), std::string_view(piece.data(), n))) {
      return name + ": " + error.message();
    }
    size -= n;
  }
  // The contents must be on disk before install_package swaps the folder in.
  if (::fsync(fd.get()) != 0) return name + ": " + system_text();
  // Closed by hand because an error reported only on closing would otherwise go unnoticed.
  if (const std::error_code error = fd.close()) return name + ": " + error.message();
  return std::nullopt;
}

// Reads header after header from one forward-only stream. Every branch must use up exactly the
// entry's body and its padding, or the next read would take body bytes for a header.
std::optional<std::string> unpack(Inflater& input, const fs::path& folder) {
  const Staging staging(folder);
  if (!staging.opened()) return folder.string() + ": " + system_text();
  std::optional<std::string> long_name;
  std::array<char, kBlock> block;
  while (true) {
    if (auto failure = input.read(block.data(), block.size())) return failure;
    const std::string_view header(block.data(), block.size());
    // The first block of zeros ends the archive; running out of data before it is a failure,
    // reported by the read above.
    if (header.find_first_not_of('\0') == std::string_view::npos) return std::nullopt;
    const auto size = octal(field(header, 124, 12));
    const auto mode = octal(field(header, 100, 8));
    if (!size || !mode) return "the package is not a gzip-compressed tar file";
    // A body of 700 bytes leaves 700 % 512 = 188 in its last block and so 324 of padding; the
    // outer remainder turns 512 into 0 for a body of 1024.
    const uint64_t padding = (kBlock - *size % kBlock) % kBlock;
    const char type = header[156];

    std::string name;
    // A long name serves one header only, so it is cleared as it is taken. Without one, the name
    // comes from the header, with the prefix field in front: "usr/lib" and "x" give "usr/lib/x".
    if (long_name) {
      name = std::move(*long_name);
      long_name.reset();
    } else {
      const std::string_view prefix = field(header, 345, 155);
      name = prefix.empty() ? std::string(field(header, 0, 100))
                            : std::string(prefix) + "/" + std::string(field(header, 0, 100));
    }
    if (type == 'L' || type == 'x') {
      // The size comes from the archive and is about to be allocated, so it is bounded first.
      if (*size > kMaxHeaderData) return "the package entry " + name + " is of an unsupported kind";
      std::string data(static_cast<size_t>(*size), '\0');
      if (auto failure = input.read(data.data(), data.size())) return failure;
      if (auto failure = input.skip(padding)) return failure;
      // The name is kept for the header that follows. A pax header without a path leaves nothing,
      // and the next entry then uses its own header's name.
      long_name = type == 'L' ? std::string(data.substr(0, data.find('\0'))) : pax_path(data);
      continue;
    }
    if (type == 'g') {
      if (auto failure = input.skip(*size + padding)) return failure;
      continue;
    }
    const auto parts = inside(name);
    if (!parts) return "the package entry " + name + " leaves the install folder";
    if (parts->empty()) {  // the folder itself: "./"
      if (auto failure = input.skip(*size + padding)) return failure;
      continue;
    }
    app::Descriptor parent(-1);
    if (type == '5') {
      // Opening the folder is what makes it, with any missing parents. The mode in the header is
      // not applied; new folders get 0755, less the umask.
      if (auto failure = staging.open_folder(*parts, parts->size(), name, parent)) return failure;
    } else if (type == '0' || type == '\0' || type == '7') {
      if (auto failure = staging.open_folder(*parts, parts->size() - 1, name, parent)) {
        return failure;
      }
      if (auto failure = write_entry(input, *size, parent.get(), parts->back(), name,
                                     static_cast<mode_t>(*mode))) {
        return failure;
      }
      if (auto failure = input.skip(padding)) return failure;
      // write_entry has already read the body, so this must not reach the skip at the end of the
      // loop, which would drop the same number of bytes again.
      continue;
    } else if (type == '2') {
      // The link's folder is made first, so that its target is judged against what exists.
      if (auto failure = staging.open_folder(*parts, parts->size() - 1, name, parent)) {
        return failure;
      }
      const std::string link(field(header, 157, 100));
      // Judged from the link's own folder, its parts without the last. open_folder has just walked
      // these and found no link among them, as resolve requires.
      if (!staging.resolves_inside({parts->begin(), parts->end() - 1}, link)) {
        return "the package entry " + name + " leaves the install folder";
      }
      // The link text is stored as the archive gives it; the resolved form served only for the
      // check. A name already taken fails here.
      if (::symlinkat(link.c_str(), parent.get(), parts->back().c_str()) != 0) {
        return name + ": " + system_text();
      }
    } else {
      return "the package entry " + name + " is of an unsupported kind";
    }
    if (auto failure = input.skip(*size + padding)) return failure;
  }
}

}  // namespace

std::optional<std::string> unpack_package(std::string_view package, const fs::path& folder) {
  // Hands the bytes on from memory, shortening its own view each time; at the end it answers 0, as
  // a file would.
  Inflater input([&package](char* buffer, size_t size) {
    const size_t n = std::min(size, package.size());
    std::memcpy(buffer, package.data(), n);
    package.remove_prefix(n);
    return static_cast<ssize_t>(n);
  });
  return unpack(input, folder);
}

std::optional<std::string> unpack_package_file(const fs::path& package, const fs::path& folder) {
  const app::Descriptor fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return "the package cannot be read: " + system_text();
  Inflater input([&fd](char* buffer, size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, size);
      // A read interrupted by a signal is tried again. A short read is fine, since the Inflater
      // asks for more when it runs dry.
      if (n >= 0 || errno != EINTR) return n;
    }
  });
  return unpack(input, folder);
}

// Fills a new folder beside the install folder, checks it, then exchanges the two. Until the
// exchange the installed version is untouched, and every failure before it removes the new folder.
std::optional<std::string> install_package(const fs::path& package, const fs::path& install_dir,
                                           const std::vector<std::string>& executables) {
  // It has to lie beside the install folder because a rename works only within one file system.
  // mkdtemp writes the final name into this string, so it cannot be const.
  std::string staging = staging_folder_pattern(install_dir);
  if (!::mkdtemp(staging.data())) {
    return "cannot prepare the update beside " + install_dir.string() + ": " + system_text();
  }
  // Held while it is filled, so that no updater starting meanwhile takes it for a stale one.
  const app::Descriptor folder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Also catches a failed open above: its descriptor is then negative and cannot be duplicated.
  const auto held = hold_update_file(folder.get());
  std::error_code ec;
  // Errors of the removal are dropped, so that they never hide the reason being answered.
  const auto discard = [&] { fs::remove_all(staging, ec); };
  if (!held) {
    discard();
    return "cannot hold the update beside " + install_dir.string() + ": " + held.error().message();
  }
  if (auto failure = unpack_package_file(package, staging)) {
    discard();
    return failure;
  }
  for (const std::string& executable : executables) {
    // symlink_status does not follow a link at the last part, so a link in place of the executable
    // does not count.
    if (!fs::is_regular_file(fs::symlink_status(fs::path(staging) / executable))) {
      discard();
      return "the package holds no " + executable + " executable at its top";
    }
  }
  ::chmod(staging.c_str(), 0755);
  // One atomic exchange: the install folder's path names the new version at once, and the
  // old one is left at the staging path.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    // Taken before discard(), whose own system calls may change errno.
    const std::string reason = system_text();
    discard();
    return "cannot swap in the update at " + install_dir.string() + ": " + reason;
  }
  // After the exchange the staging path holds the old version, so this same call now removes that.
  // A failure to remove it does not fail the update.
  discard();
  return std::nullopt;
}

}  // namespace karvelo::shell
