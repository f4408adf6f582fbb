// Unpacking and the folder swap; see update_install.h.
#include "shell/plugins/updater/update_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 512;

std::optional<std::string> gunzip(std::string_view compressed, std::string& out) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "the gzip decoder failed to start";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  char buffer[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  if (status == Z_STREAM_END) return std::nullopt;
  if (status == Z_BUF_ERROR || status == Z_OK) return "the package is truncated";
  return "the package is not a gzip-compressed tar file";
}

std::string_view field(std::string_view header, size_t offset, size_t length) {
  std::string_view f = header.substr(offset, length);
  return f.substr(0, f.find('\0'));
}

std::optional<uint64_t> octal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The entry's path below the install folder, or nothing when it would leave it.
std::optional<fs::path> inside(std::string_view name) {
  const fs::path path = fs::path(name).lexically_normal();
  if (path.is_absolute() || path.empty()) return std::nullopt;
  for (const auto& part : path) {
    if (part == "..") return std::nullopt;
  }
  return path;
}

std::optional<std::string> write_entry(const fs::path& target, std::string_view bytes,
                                       mode_t mode) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0755);
  if (fd < 0) return target.string() + ": " + std::strerror(errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string reason = std::strerror(errno);
      ::close(fd);
      return target.string() + ": " + reason;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return target.string() + ": " + std::strerror(errno);
  return std::nullopt;
}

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

}  // namespace

std::optional<std::string> unpack_package(std::string_view package, const fs::path& folder) {
  std::string tar;
  if (auto failure = gunzip(package, tar)) return failure;
  std::string_view rest = tar;
  std::optional<std::string> long_name;
  while (true) {
    if (rest.size() < kBlock) return "the package is truncated";
    const std::string_view header = rest.substr(0, kBlock);
    rest.remove_prefix(kBlock);
    if (header.find_first_not_of('\0') == std::string_view::npos) return std::nullopt;
    const auto size = octal(field(header, 124, 12));
    const auto mode = octal(field(header, 100, 8));
    if (!size || !mode) return "the package is not a gzip-compressed tar file";
    const size_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    if (rest.size() < padded) return "the package is truncated";
    const std::string_view data = rest.substr(0, *size);
    rest.remove_prefix(padded);
    const char type = header[156];

    std::string name;
    if (long_name) {
      name = std::move(*long_name);
      long_name.reset();
    } else {
      const std::string_view prefix = field(header, 345, 155);
      name = prefix.empty() ? std::string(field(header, 0, 100))
                            : std::string(prefix) + "/" + std::string(field(header, 0, 100));
    }
    if (type == 'L') {
      long_name = std::string(data.substr(0, data.find('\0')));
      continue;
    }
    if (type == 'x') {
      long_name = pax_path(data);
      continue;
    }
    if (type == 'g') continue;
    const auto relative = inside(name);
    if (!relative) {
      if (fs::path(name).lexically_normal() == ".") continue;  // the folder itself: "./"
      return "the package entry " + name + " leaves the install folder";
    }
    const fs::path target = folder / *relative;
    std::error_code ec;
    if (type == '5') {
      fs::create_directories(target, ec);
      if (ec) return target.string() + ": " + ec.message();
    } else if (type == '0' || type == '\0' || type == '7') {
      fs::create_directories(target.parent_path(), ec);
      if (ec) return target.string() + ": " + ec.message();
      if (auto failure = write_entry(target, data, static_cast<mode_t>(*mode))) return failure;
    } else if (type == '2') {
      const std::string link(field(header, 157, 100));
      if (fs::path(link).is_absolute() || !inside((relative->parent_path() / link).string())) {
        return "the package entry " + name + " leaves the install folder";
      }
      fs::create_directories(target.parent_path(), ec);
      fs::create_symlink(link, target, ec);
      if (ec) return target.string() + ": " + ec.message();
    } else {
      return "the package entry " + name + " is of an unsupported kind";
    }
  }
}

std::optional<std::string> install_package(std::string_view package, const fs::path& install_dir,
                                           std::string_view executable_name) {
  const fs::path parent = install_dir.parent_path();
  std::string staging =
      (parent / ("." + install_dir.filename().string() + ".update-XXXXXX")).string();
  if (!::mkdtemp(staging.data())) {
    return "cannot prepare the update beside " + install_dir.string() + ": " + std::strerror(errno);
  }
  std::error_code ec;
  const auto discard = [&] { fs::remove_all(staging, ec); };
  if (auto failure = unpack_package(package, staging)) {
    discard();
    return failure;
  }
  if (!fs::is_regular_file(fs::symlink_status(fs::path(staging) / executable_name))) {
    discard();
    return "the package holds no " + std::string(executable_name) + " executable at its top";
  }
  ::chmod(staging.c_str(), 0755);
  // One atomic exchange: the install folder's path names the new version at once, and the
  // old one is left at the staging path.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    const std::string reason = std::strerror(errno);
    discard();
    return "cannot swap in the update at " + install_dir.string() + ": " + reason;
  }
  discard();
  return std::nullopt;
}

}  // namespace karvelo::shell
