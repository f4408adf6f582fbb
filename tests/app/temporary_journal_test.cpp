// The journal of the program's temporaries and the sweep of what killed processes left: the
// writers are child processes, killed with SIGKILL mid-write or still writing while the sweep
// runs.
#include "app/temporary_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/files.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace karvelo::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A child process that makes temporaries with `make` (which answers how to finish them) and
// holds them until it is killed or told to finish. Made before any thread of the test runs.
class Writer {
 public:
  using Make = std::function<std::function<void()>()>;
  explicit Writer(const Make& make) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      const auto finish = make();
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      if (::read(go[0], &byte, 1) == 1) finish();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char byte = 0;
    ready_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~Writer() {
    if (pid_ > 0) kill();
  }
  bool ready() const { return ready_; }
  void kill() {
    ::kill(pid_, SIGKILL);
    wait();
  }
  // Lets the child finish its temporaries; answers its exit status.
  int finish() {
    const char byte = 'f';
    EXPECT_EQ(::write(go_, &byte, 1), 1);
    return wait();
  }

 private:
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(go_);
    return status;
  }
  pid_t pid_ = -1;
  int go_ = -1;
  bool ready_ = false;
};

// A replacement of `target` with `bytes` written and not yet placed.
Writer::Make replacing(const fs::path& target, std::string bytes) {
  return [target, bytes] {
    const Descriptor folder(::open(target.parent_path().c_str(), O_PATH | O_DIRECTORY));
    std::error_code error;
    auto file = std::make_shared<ReplacementFile>(
        ReplacementFile::create(folder.get(), target.filename(), 0666, error));
    if (error || write_all(file->fd(), bytes)) ::_exit(3);
    return std::function<void()>([file] {
      if (file->place()) ::_exit(4);
    });
  };
}

// A download's temporary at `path`, written as the download writes it.
Writer::Make downloading(const fs::path& path) {
  return [path] {
    auto entry = std::make_shared<JournaledTemporary>(
        JournaledTemporary::begin(path, TemporaryForm::kModelDownload));
    write_file(path, "partial");
    entry->made(path);
    return std::function<void()>([entry] {});
  };
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

struct JournalTest : ::testing::Test {
  JournalTest() {
    fs::create_directories(data);
    journal_temporaries_under(data);
  }
  ~JournalTest() override { journal_temporaries_under({}); }
  // The page may write below `home` only.
  std::size_t sweep() {
    return sweep_journaled_temporaries(data, [this](const fs::path& path) {
      return path.native().starts_with(home.native() + "/");
    });
  }
  std::size_t entries() { return names_in(temporaries_journal(data)).size(); }

  testing::TempFolder root{"karvelo-journal"};
  fs::path data = fs::canonical(root.path()) / "data";
  fs::path home = fs::canonical(root.path()) / "home";
  fs::path outside = fs::canonical(root.path()) / "outside";
};

// What a killed writer left goes, inside the scope; a live writer's temporary stays and lands
// whole afterwards; a user's file of the temporaries' name form stays, of any age, and so does a
// killed writer's temporary outside the scope.
TEST_F(JournalTest, TheSweepRemovesOnlyWhatAKilledWriterLeftInTheScope) {
  fs::create_directories(home / "work");
  fs::create_directories(outside);
  const auto year_old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  for (const fs::path& users :
       {home / "work" / ".notes.write-backup", home / "work" / ".bashrc.write-000001",
        outside / ".x.write-AAAAAA"}) {
    write_file(users, "the user's");
    fs::last_write_time(users, year_old);
  }
  Writer killed(replacing(home / "work" / "cut.bin", "cut off"));
  Writer beyond(replacing(outside / "cut.bin", "cut off"));
  Writer live(replacing(home / "work" / "live.bin", "whole"));
  ASSERT_TRUE(killed.ready() && beyond.ready() && live.ready());
  ASSERT_EQ(names_in(home / "work").size(), 4u);
  killed.kill();
  beyond.kill();

  EXPECT_EQ(sweep(), 1u);
  EXPECT_EQ(entries(), 1u);  // the live writer's
  const auto left = names_in(home / "work");
  EXPECT_EQ(left.size(), 3u);
  EXPECT_TRUE(left.contains(".notes.write-backup") && left.contains(".bashrc.write-000001"));
  EXPECT_EQ(names_in(outside).size(), 2u);
  EXPECT_EQ(read_file(home / "work" / ".notes.write-backup"), "the user's");

  EXPECT_EQ(live.finish(), 0);
  EXPECT_EQ(read_file(home / "work" / "live.bin"), "whole");
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(sweep(), 0u);
}

// A download's record and part file left by a kill go, in a model folder only; the same names
// journaled elsewhere stay.
TEST_F(JournalTest, AKilledDownloadsTemporariesGoFromItsModelFolderOnly) {
  const fs::path tag = data / "models" / "m" / "t";
  fs::create_directories(tag);
  fs::create_directories(home / "work");
  Writer record(downloading(tag / "MODEL.json.temp"));
  Writer part(downloading(tag / "model.gguf.part"));
  Writer astray(downloading(home / "work" / "model.gguf.part"));
  Writer named(downloading(tag / "model.gguf"));
  ASSERT_TRUE(record.ready() && part.ready() && astray.ready() && named.ready());
  for (Writer* writer : {&record, &part, &astray, &named}) writer->kill();
  // The scope of this sweep admits the models folder too.
  EXPECT_EQ(sweep_journaled_temporaries(data, [](const fs::path&) { return true; }), 2u);
  EXPECT_EQ(names_in(tag), (std::set<std::string>{"model.gguf"}));
  EXPECT_TRUE(fs::exists(home / "work" / "model.gguf.part"));
  EXPECT_EQ(entries(), 0u);
}

// An entry is trusted only when it reads whole and names the very file the writer made: a
// forged, torn or foreign entry removes nothing, and goes; a name in the journal that is no
// entry stays.
TEST_F(JournalTest, EntriesThatDoNotReadWholeOrNameAnotherFileRemoveNothing) {
  const fs::path work = home / "work";
  const fs::path users = work / ".notes.write-backup";
  write_file(users, "the user's");
  struct stat info {};
  ASSERT_EQ(::stat(work.c_str(), &info), 0);
  const std::string folder = std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
                             work.string() + " .notes.write-backup notes\n";
  ASSERT_EQ(::stat(users.c_str(), &info), 0);
  const std::string made = "made " + std::to_string(info.st_dev) + " ";
  const fs::path journal = temporaries_journal(data);
  const struct {
    const char* name;
    std::string text;
  } forged[] = {
      {"0000000000000001", "garbage"},
      {"0000000000000002", "temporary r " + folder},                 // never recorded as made
      {"0000000000000003", "temporary r " + folder + made},          // torn
      {"0000000000000004", "temporary r " + folder + made + "1\n"},  // another inode
      {"0000000000000005", "temporary x " + folder + made + std::to_string(info.st_ino) + "\n"},
      {"0000000000000006", "temporary r 1 2 " + work.string() + " .notes.write-backup notes\n" +
                               made + std::to_string(info.st_ino) + "\n"},  // another folder
      {".0000000000000007.new", "temporary r " + folder},                   // never renamed in
  };
  for (const auto& entry : forged) write_file(journal / entry.name, entry.text);
  write_file(journal / "notes.txt", "not an entry");

  EXPECT_EQ(sweep(), 0u);
  EXPECT_EQ(read_file(users), "the user's");
  EXPECT_EQ(names_in(journal), (std::set<std::string>{"notes.txt"}));
}

}  // namespace
}  // namespace karvelo::app
