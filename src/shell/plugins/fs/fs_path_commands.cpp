// The fs plugin's commands with JSON arguments: read_dir, read_file, exists, stat, mkdir and
// remove; see fs_plugin.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "app/files.h"
#include "commands/arguments.h"
#include "commands/command_error.h"
#include "json/writer.h"
#include "shell/plugins/fs/fs_plugin.h"

namespace karvelo::shell {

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

namespace {

namespace fs = std::filesystem;

// What the commands read of their options: {"recursive"} (mkdir, remove).
struct PathOptions {
  bool recursive = false;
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

// A job's outcome: the answer's JSON text, or the reason it failed.
struct Outcome {
  bool ok = true;
  std::string text;
};

Outcome failed(std::error_code error) { return {false, app::os_text(error)}; }
Outcome failed_errno() { return failed({errno, std::system_category()}); }

int64_t millis(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

Outcome read_dir(const fs::path& folder) {
  std::error_code error;
  std::vector<DirEntry> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    entries.push_back({it->path().filename().string(), fs::is_directory(status),
                       fs::is_regular_file(status), fs::is_symlink(status)});
  }
  if (error) return failed(error);
  return {true, json::to_json(entries)};
}

Outcome read_file(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return failed_errno();
  if (!S_ISREG(info.st_mode)) return {false, "not a regular file"};
  app::FileRead read = app::read_whole_file(file);
  if (read.failed != app::ReadStep::kNone) return failed(read.error);
  std::string text = "[";
  text.reserve(read.bytes.size() * 4 + 2);
  for (size_t i = 0; i < read.bytes.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(static_cast<unsigned char>(read.bytes[i]));
  }
  text += ']';
  return {true, std::move(text)};
}

Outcome path_exists(const fs::path& path) {
  std::error_code error;
  const bool found = fs::exists(path, error);
  if (error) return failed(error);
  return {true, found ? "true" : "false"};
}

Outcome stat_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return failed_errno();
  FileInfo f;
  f.is_file = S_ISREG(info.st_mode);
  f.is_directory = S_ISDIR(info.st_mode);
  f.is_symlink = false;  // the path is followed
  f.size = static_cast<uint64_t>(info.st_size);
  f.mtime = millis(info.st_mtim);
  f.atime = millis(info.st_atim);
  f.readonly = ::access(path.c_str(), W_OK) != 0;
  f.dev = info.st_dev;
  f.ino = info.st_ino;
  f.mode = info.st_mode;
  f.nlink = info.st_nlink;
  f.uid = info.st_uid;
  f.gid = info.st_gid;
  f.rdev = info.st_rdev;
  f.blksize = static_cast<uint64_t>(info.st_blksize);
  f.blocks = static_cast<uint64_t>(info.st_blocks);
  return {true, json::to_json(f)};
}

Outcome make_dir(const fs::path& folder, bool recursive) {
  std::error_code error;
  if (recursive) {
    fs::create_directories(folder, error);
  } else if (!fs::create_directory(folder, error) && !error) {
    return {false, "the folder exists"};
  }
  if (error) return failed(error);
  return {true, "null"};
}

Outcome remove_path(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);  // a folder only when it is empty
  if (error) return failed(error);
  return {true, "null"};
}

// A command's job over its path; `verb` names it in the failure ("read", "remove").
using Job = Outcome (*)(const fs::path&, const PathOptions&);

struct PathCommand {
  const char* key;
  const char* verb;
  bool changes;  // creates or removes: never one of the program's files
  bool removes;  // refuses a symbolic link and the recursive option
  Job job;
};

constexpr PathCommand kPathCommands[] = {
    {"plugin:fs|read_dir", "read", false, false,
     [](const fs::path& p, const PathOptions&) { return read_dir(p); }},
    {"plugin:fs|read_file", "read", false, false,
     [](const fs::path& p, const PathOptions&) { return read_file(p); }},
    {"plugin:fs|exists", "check", false, false,
     [](const fs::path& p, const PathOptions&) { return path_exists(p); }},
    {"plugin:fs|stat", "stat", false, false,
     [](const fs::path& p, const PathOptions&) { return stat_of(p); }},
    {"plugin:fs|mkdir", "create", true, false,
     [](const fs::path& p, const PathOptions& o) { return make_dir(p, o.recursive); }},
    {"plugin:fs|remove", "remove", true, true,
     [](const fs::path& p, const PathOptions&) { return remove_path(p); }},
};

}  // namespace

void add_fs_path_commands(Router& router, const std::shared_ptr<FileQueue>& queue,
                          const std::shared_ptr<const ProgramFiles>& program) {
  for (const PathCommand& command : kPathCommands) {
    router.add_plugin_command(
        command.key,
        [queue, program, &command](const PageContext& page, commands::CommandRequest& request) {
          const commands::ArgumentReader args(request.name, request.payload);
          const std::string text = args.text("path");
          const PathOptions options = read_options(args);
          const fs::path target = fs_target(page, text);
          if (command.removes) {
            if (options.recursive) {
              throw commands::CommandError("recursive removal is not available");
            }
            struct stat link {};
            if (::lstat(text.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
              throw commands::CommandError("a symbolic link is not removed: " + text);
            }
          }
          auto reply = std::make_shared<commands::Reply>(std::move(request.reply));
          queue->push([reply, target, options, program, &command] {
            Outcome outcome = command.changes && program->holds(target)
                                  ? Outcome{false, "the program's own files are never changed"}
                                  : command.job(target, options);
            if (outcome.ok) {
              reply->resolve(std::move(outcome.text));
            } else {
              reply->reject_text(std::string("failed to ") + command.verb + " " + target.string() +
                                 ": " + outcome.text);
            }
          });
        });
  }
}

}  // namespace karvelo::shell
