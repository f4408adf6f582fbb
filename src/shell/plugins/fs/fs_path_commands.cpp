// The fs plugin's commands with JSON arguments: read_dir, read_file, read_file_range, exists,
// stat, mkdir and remove; see fs_plugin.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/files.h"
#include "commands/arguments.h"
#include "commands/command_error.h"
#include "json/writer.h"
#include "shell/access/checked_path.h"
#include "shell/plugins/fs/file_reads.h"
#include "shell/plugins/fs/fs_plugin.h"

namespace karvelo::shell {
namespace {

struct DirEntry {
  std::string name;
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

constexpr auto json_record(json::For<DirEntry>) {
  return json::record("DirEntry", json::required("name", &DirEntry::name),
                      json::required("isDirectory", &DirEntry::is_directory),
                      json::required("isFile", &DirEntry::is_file),
                      json::required("isSymlink", &DirEntry::is_symlink));
}

struct FileInfo {
  bool is_file = false;
  bool is_directory = false;
  bool is_symlink = false;
  uint64_t size = 0;
  std::optional<int64_t> mtime, atime, birthtime;
  bool readonly = false;
  std::optional<uint32_t> file_attributes;
  uint64_t dev = 0, ino = 0;
  uint32_t mode = 0;
  uint64_t nlink = 0;
  uint32_t uid = 0, gid = 0;
  uint64_t rdev = 0, blksize = 0, blocks = 0;
};

constexpr auto json_record(json::For<FileInfo>) {
  return json::record(
      "FileInfo", json::required("isFile", &FileInfo::is_file),
      json::required("isDirectory", &FileInfo::is_directory),
      json::required("isSymlink", &FileInfo::is_symlink), json::required("size", &FileInfo::size),
      json::optional("mtime", &FileInfo::mtime), json::optional("atime", &FileInfo::atime),
      json::optional("birthtime", &FileInfo::birthtime),
      json::required("readonly", &FileInfo::readonly),
      json::optional("fileAttributes", &FileInfo::file_attributes),
      json::required("dev", &FileInfo::dev), json::required("ino", &FileInfo::ino),
      json::required("mode", &FileInfo::mode), json::required("nlink", &FileInfo::nlink),
      json::required("uid", &FileInfo::uid), json::required("gid", &FileInfo::gid),
      json::required("rdev", &FileInfo::rdev), json::required("blksize", &FileInfo::blksize),
      json::required("blocks", &FileInfo::blocks));
}

namespace fs = std::filesystem;

// What the commands read besides the path: options {"recursive"} (mkdir, remove), and the
// range of a ranged read.
struct PathOptions {
  bool recursive = false;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

PathOptions read_options(const commands::ArgumentReader& args) {
  PathOptions options;
  const json::JsonValue* given = args.find("options");
  if (!given || given->is_null()) return options;
  if (given->kind() != json::JsonValue::Kind::kObject) {
    throw commands::CommandError("Command " + args.command() + " takes an object as its options");
  }
  if (const json::JsonValue* recursive = given->find("recursive");
      recursive && !recursive->is_null()) {
    if (recursive->kind() != json::JsonValue::Kind::kBool) {
      throw commands::CommandError("Command " + args.command() +
                                   ": options.recursive is a boolean");
    }
    options.recursive = recursive->as_bool();
  }
  return options;
}

int64_t millis(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// What `at` names, not followed when it is a symbolic link; errno set when it is not there.
std::optional<struct stat> status_of(const CheckedPath& at) {
  struct stat info {};
  if (::fstatat(at.folder.get(), at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return info;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, CloseDir>;

FileJobAnswer read_dir(const CheckedPath& at, const PathOptions&) {
  std::error_code error;
  app::Descriptor fd = open_entry(at, O_RDONLY | O_DIRECTORY, error);
  if (error) return FileJobAnswer::failure(error);
  DirPtr dir(::fdopendir(fd.get()));
  if (!dir) return FileJobAnswer::last_failure();
  fd.release();  // the stream owns it now
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since it was listed
      return FileJobAnswer::last_failure();
    }
    entries.push_back(
        {std::string(name), S_ISDIR(info.st_mode), S_ISREG(info.st_mode), S_ISLNK(info.st_mode)});
  }
  if (errno != 0) return FileJobAnswer::last_failure();
  return FileJobAnswer::value(json::to_json(entries));
}

// The regular file `at` names, opened for reading without blocking on a FIFO.
app::Descriptor open_for_reading(const CheckedPath& at, std::error_code& error) {
  return open_entry(at, O_RDONLY | O_NONBLOCK, error);
}

FileJobAnswer read_file(const CheckedPath& at, const PathOptions&) {
  std::error_code error;
  const app::Descriptor fd = open_for_reading(at, error);
  if (error) return FileJobAnswer::failure(error);
  return read_whole_regular_file(fd.get());
}

FileJobAnswer read_range(const CheckedPath& at, const PathOptions& range) {
  std::error_code error;
  const app::Descriptor fd = open_for_reading(at, error);
  if (error) return FileJobAnswer::failure(error);
  return read_file_range(fd.get(), range.offset, range.length);
}

FileJobAnswer path_exists(const CheckedPath& at, const PathOptions&) {
  if (status_of(at)) return FileJobAnswer::value("true");
  if (errno == ENOENT || errno == ENOTDIR) return FileJobAnswer::value("false");
  return FileJobAnswer::last_failure();
}

FileJobAnswer stat_of(const CheckedPath& at, const PathOptions&) {
  const std::optional<struct stat> info = status_of(at);
  if (!info) return FileJobAnswer::last_failure();
  if (S_ISLNK(info->st_mode)) return FileJobAnswer::failure(std::string(kLinkRefusal));
  FileInfo f;
  f.is_file = S_ISREG(info->st_mode);
  f.is_directory = S_ISDIR(info->st_mode);
  f.is_symlink = false;  // the gate resolved the path's links
  f.size = static_cast<uint64_t>(info->st_size);
  f.mtime = millis(info->st_mtim);
  f.atime = millis(info->st_atim);
  f.readonly = ::faccessat(at.folder.get(), at.name.c_str(), W_OK, 0) != 0;
  f.dev = info->st_dev;
  f.ino = info->st_ino;
  f.mode = info->st_mode;
  f.nlink = info->st_nlink;
  f.uid = info->st_uid;
  f.gid = info->st_gid;
  f.rdev = info->st_rdev;
  f.blksize = static_cast<uint64_t>(info->st_blksize);
  f.blocks = static_cast<uint64_t>(info->st_blocks);
  return FileJobAnswer::value(json::to_json(f));
}

// The folder `at` names; with "recursive" its missing parents were made before, and a folder
// already there is no failure.
FileJobAnswer make_dir(const CheckedPath& at, const PathOptions& options) {
  if (::mkdirat(at.folder.get(), at.name.c_str(), 0777) == 0) return FileJobAnswer::value("null");
  if (errno != EEXIST) return FileJobAnswer::last_failure();
  if (!options.recursive) return FileJobAnswer::failure("the folder exists");
  const std::optional<struct stat> info = status_of(at);
  if (info && S_ISDIR(info->st_mode)) return FileJobAnswer::value("null");
  return FileJobAnswer::failure(std::make_error_code(std::errc::file_exists));
}

// A file, or a folder when it is empty; never a symbolic link (nor what it leads to).
FileJobAnswer remove_path(const CheckedPath& at, const PathOptions&) {
  const std::optional<struct stat> info = status_of(at);
  if (!info) return FileJobAnswer::last_failure();
  if (S_ISLNK(info->st_mode)) return FileJobAnswer::failure("a symbolic link is not removed");
  const int flags = S_ISDIR(info->st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(at.folder.get(), at.name.c_str(), flags) != 0) {
    return FileJobAnswer::last_failure();
  }
  return FileJobAnswer::value("null");
}

// A command's job over its path, opened relative to the path's checked folder; `verb` names
// it in the failure ("read", "remove").
using Job = FileJobAnswer (*)(const CheckedPath&, const PathOptions&);

struct PathCommand {
  const char* key;
  const char* verb;
  bool changes;  // creates or removes: never one of the kept files
  bool removes;  // refuses a symbolic link and the recursive option
  bool ranged;   // reads "offset" and "length"
  Job job;
};

constexpr PathCommand kPathCommands[] = {
    {"plugin:fs|read_dir", "read", false, false, false, read_dir},
    {"plugin:fs|read_file", "read", false, false, false, read_file},
    {"plugin:fs|read_file_range", "read", false, false, true, read_range},
    {"plugin:fs|exists", "check", false, false, false, path_exists},
    {"plugin:fs|stat", "stat", false, false, false, stat_of},
    {"plugin:fs|mkdir", "create", true, false, false, make_dir},
    {"plugin:fs|remove", "remove", true, true, false, remove_path},
};

// Runs `command` on `target`: the checks of a change, the path's folder opened without
// following a link, then the job relative to it.
FileJobAnswer run(const PathCommand& command, const fs::path& target, const PathOptions& options,
                  const KeptFiles& kept) {
  if (command.changes && kept.program.holds(target)) {
    return FileJobAnswer::failure("the program's own files are never changed");
  }
  std::error_code error;
  const bool make_parents = command.job == make_dir && options.recursive;
  const CheckedPath at =
      make_parents ? make_checked_parent(target, error) : open_checked_parent(target, error);
  if (error) {
    if (command.job == path_exists &&
        (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)) {
      return FileJobAnswer::value("false");
    }
    return FileJobAnswer::failure(error);
  }
  if (command.changes && kept.database.holds(at.folder.get(), at.name)) {
    return FileJobAnswer::failure(std::string(kDatabaseRefusal));
  }
  return command.job(at, options);
}

// The text the page named, as the link check of a removal reads it: "." and ".." applied as
// text and no trailing "/", so "link/" and "link/." name the link itself and not its target.
std::string named_entry(std::string_view text) {
  fs::path path = fs::path(text).lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path.string();
}

}  // namespace

void add_fs_path_commands(Router& router, const std::shared_ptr<FileQueue>& queue,
                          const std::shared_ptr<const KeptFiles>& kept) {
  for (const PathCommand& command : kPathCommands) {
    router.add_plugin_command(
        command.key,
        [queue, kept, &command](const PageContext& page, commands::CommandRequest& request) {
          const commands::ArgumentReader args(request.name, request.payload);
          const std::string text = args.text("path");
          PathOptions options = read_options(args);
          if (command.ranged) {
            options.offset = args.record<std::uint64_t>("offset");
            options.length = args.record<std::uint64_t>("length");
          }
          const fs::path target = fs_target(page, text);
          if (command.removes) {
            if (options.recursive) {
              throw commands::CommandError("recursive removal is not available");
            }
            struct stat link {};
            if (::lstat(named_entry(text).c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
              throw commands::CommandError("a symbolic link is not removed: " + text);
            }
          }
          queue->push(
              std::move(request.reply),
              std::string("failed to ") + command.verb + " " + target.string() + ": ",
              [target, options, kept, &command] { return run(command, target, options, *kept); });
        });
  }
}

}  // namespace karvelo::shell
