// The fs plugin's bounded reads: a refusal's sizes read the same in every locale, and a ranged
// read's Base64 gives back the very bytes.
#include "shell/plugins/fs/file_reads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "text/base64.h"

namespace karvelo::shell {
namespace {

namespace fs = std::filesystem;

class FileReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("file_reads_test." + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A file of `size` bytes, bytes 0..255 over and over, open for reading.
  int open_file(std::size_t size) {
    const auto path = folder_ / "file.bin";
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }

  fs::path folder_;
};

// A locale whose numbers write a decimal comma, compiled into the test's folder (the machine may
// have none installed) and found through LOCPATH. localedef warns of the categories the source
// leaves out (and says so in its status); whether the locale can be set tells if it was made.
std::string comma_locale(const fs::path& folder) {
  const auto source = folder / "comma.src";
  std::ofstream(source) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                           "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                           "grouping 3;3\nEND LC_NUMERIC\n";
  const auto where = folder / "locales";
  fs::create_directories(where);
  const std::string command = "localedef -c -i '" + source.string() + "' -f UTF-8 '" +
                              (where / "comma.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return {};
  ::setenv("LOCPATH", where.c_str(), 1);
  return "comma.UTF-8";
}

TEST_F(FileReadsTest, ARefusalWritesItsSizesWithAPointInEveryLocale) {
  const std::string name = comma_locale(folder_);
  if (name.empty() || std::setlocale(LC_NUMERIC, name.c_str()) == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma can be made here";
  }
  const int fd = open_file(kWholeReadLimit + (std::uint64_t{1} << 19) + 1);
  ASSERT_GE(fd, 0);
  const FileJobAnswer answer = read_whole_regular_file(fd);
  ::close(fd);
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_FALSE(answer.ok);
  EXPECT_NE(answer.text.find("the file holds 8.5 MiB, more than the 8.0 MiB"), std::string::npos)
      << answer.text;
}

TEST_F(FileReadsTest, ARangedReadsBase64IsTheFilesBytes) {
  const int fd = open_file(1000);
  ASSERT_GE(fd, 0);
  const FileJobAnswer answer = read_file_range(fd, 998, 10);
  ::close(fd);
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto data = std::string("\"data\":\"") + text::encode_base64("\xE6\xE7") + "\"";
  EXPECT_NE(answer.text.find(data), std::string::npos) << answer.text;
  EXPECT_EQ(text::decode_base64(text::encode_base64(std::string("\0\xFF\x10", 3))),
            std::string("\0\xFF\x10", 3));
}

}  // namespace
}  // namespace karvelo::shell
