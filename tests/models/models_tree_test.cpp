// The models tree: folder names, reading MODEL.json, the catalogue refresh and the record's
// file name.
#include "models/models_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "models/info.h"
#include "models_support.h"

namespace karvelo::models {
namespace {

using testing::read_text;
using testing::record_json;
using testing::write_text;

// TEST_F takes the suite's name from the fixture class, so the empty subclass gives these tests a
// suite of their own.
class ModelsTreeTest : public testing::ModelsFolderTest {};

TEST_F(ModelsTreeTest, NamesOutsideOneFolderAreNotFound) {
  install("custom", "ok", record_json("x"));
  write_text(root_ / "data" / "MODEL.json", record_json("outside"));
  // Each row has a name that is empty, is a dot name, or holds a separator, a colon or a zero
  // byte. The strings with a zero byte are built with explicit lengths, 7 and 3, or they would be
  // cut at that byte. "ok\0" matters because a C path call would stop at the zero and open the
  // installed "ok".
  const std::pair<std::string, std::string> refused[] = {
      {"", "ok"},
      {".", "ok"},
      {"..", "models"},
      {"custom", ""},
      {"custom", "."},
      {"custom", ".."},
      {"a/b", "ok"},
      {"custom", "ok/.."},
      {"a\\b", "ok"},
      {"qwen:7b", "ok"},
      {"custom", "o:k"},
      {std::string("cus\0tom", 7), "ok"},
      {"custom", std::string("ok\0", 3)},
      {"/", "ok"},
  };
  for (const auto& [model, tag] : refused) {
    SCOPED_TRACE(model + " / " + tag);
    // The four entry points must refuse a name with the same text, so none of them can skip the
    // name check.
    EXPECT_EQ(model_dir(folders_, model, tag).error().message(), kModelNotFound);
    EXPECT_EQ(read_model_info(folders_, model, tag).error().message(), kModelNotFound);
    EXPECT_EQ(model_file_path(folders_, model, tag).error().message(), kModelNotFound);
    EXPECT_EQ(read_gguf_details(folders_, model, tag).error().message(), kModelNotFound);
  }
  // The control case: "custom/ok" really is installed, so the refusals above come from the names
  // and not from a missing record.
  EXPECT_TRUE(read_model_info(folders_, "custom", "ok").ok());
  EXPECT_TRUE(read_model_info(folders_, "custom", "...").error().message() == kModelNotFound);
}

TEST_F(ModelsTreeTest, ReadsRecordsInEitherFormAndRefusesWhatIsNotOne) {
  const std::string path = (folder("custom", "r") / kRecordFile).string();
  // An empty second string means the text must be read as a record. The columns count bytes from
  // 1: `record_json("a")` is 100 bytes long, so a second record after it is reported at column
  // 101, its first byte. A missing field is noticed at the closing brace (column 72), a duplicate
  // at the end of the repeated key (column 75). Empty text gives column 0.
  const std::pair<std::string, std::string> cases[] = {
      {record_json("a"), ""},
      {R"(["a","b","f",["l"],"t",[["s"]]])", ""},
      {record_json("a") + "\n\n \t\r\n", ""},
      {R"({"size":12,"url":"a","url_cn":"","filename":"f","license":[],"template":"",)"
       R"("params":{"stop":[],"more":1}})",
       ""},
      {R"({"url":"a","url_cn":"","filename":"f","license":[],"params":{"stop":[]}})",
       "couldn't parse " + path + ": missing field `template` at line 1 column 72"},
      {R"({"url":"a","url_cn":"","filename":"f","license":[],"template":"","template":"",)"
       R"("params":{"stop":[]}})",
       "couldn't parse " + path + ": duplicate field `template` at line 1 column 75"},
      {record_json("a") + record_json("b"),
       "couldn't parse " + path + ": trailing characters at line 1 column 101"},
      {R"(["a","b","f",[],"t"])", "couldn't parse " + path +
                                      ": invalid length 5, expected struct Info with 6 elements at "
                                      "line 1 column 20"},
      {R"(["a","b","f",[],"t",[]])",
       "couldn't parse " + path +
           ": invalid length 0, expected struct InfoParams with 1 element at line 1 column 22"},
      {"{\"url\":\"\xFF\"}", "couldn't read " + path + ": stream did not contain valid UTF-8"},
      {"", "couldn't parse " + path + ": EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, failure] : cases) {
    SCOPED_TRACE(text);
    install("custom", "r", text);
    auto info = read_model_info(folders_, "custom", "r");
    EXPECT_EQ(info.ok() ? "" : info.error().message(), failure);
  }
  // The record file has to go before a directory can take its name. The directory then exists but
  // can't be read, which gives a read failure and not "not found".
  std::filesystem::remove(folder("custom", "r") / kRecordFile);
  std::filesystem::create_directories(folder("custom", "r") / kRecordFile);
  EXPECT_EQ(read_model_info(folders_, "custom", "r").error().message(),
            "couldn't read " + path + ": Is a directory");
  // An absent record is reported as a missing model, without the path and system error that other
  // read failures carry.
  EXPECT_EQ(read_info_file(folder("custom", "none") / kRecordFile).error().message(),
            kModelNotFound);
}

TEST_F(ModelsTreeTest, RefreshesEveryModelButCustomFromTheCatalogue) {
  catalogue("qwen", "7b", record_json("catalogue"));
  install("qwen", "7b", record_json("installed"));
  auto info = read_model_info(folders_, "qwen", "7b");
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->url, "catalogue");
  // The refresh replaces the installed file as well as the returned value, and the bytes are the
  // catalogue's own.
  EXPECT_EQ(read_text(folder("qwen", "7b") / kRecordFile), record_json("catalogue"));

  catalogue("custom", "mine", record_json("catalogue"));
  install("custom", "mine", record_json("installed"));
  // The catalogue holds the same name here, so only the rule for "custom" keeps the user's record
  // from being overwritten.
  EXPECT_EQ(read_model_info(folders_, "custom", "mine")->url, "installed");

  // Installed but not in the catalogue: the copy's own failure, the record untouched.
  install("gemma", "2b", record_json("installed"));
  EXPECT_EQ(read_model_info(folders_, "gemma", "2b").error().message(),
            "No such file or directory");
  EXPECT_EQ(read_text(folder("gemma", "2b") / kRecordFile), record_json("installed"));

  // Not installed: nothing is copied.
  std::filesystem::create_directories(folder("qwen", "4b"));
  // The folder exists and the catalogue has a record for it, but without an installed record the
  // read stops before any copy.
  catalogue("qwen", "4b", record_json("catalogue"));
  EXPECT_EQ(read_model_info(folders_, "qwen", "4b").error().message(), kModelNotFound);
  EXPECT_FALSE(std::filesystem::exists(folder("qwen", "4b") / kRecordFile));
  // No temporary file is left anywhere.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folders_.models)) {
    EXPECT_EQ(entry.path().filename().string().find(".write-"), std::string::npos);
  }
}

TEST_F(ModelsTreeTest, AnUnknownResourceFolderRejectsTheCatalogueRead) {
  install("qwen", "7b", record_json("installed"));
  install("custom", "c", record_json("installed"));
  // An empty catalogue path stands for a resource folder that couldn't be found. The read is then
  // refused even though an installed record is there, while a "custom" model, which never uses the
  // catalogue, still reads.
  folders_.catalogue.clear();
  const auto refused = read_model_info(folders_, "qwen", "7b");
  EXPECT_TRUE(refused.error().rejects_command());
  EXPECT_EQ(refused.error().message(), kResourceDirUnresolved);
  EXPECT_TRUE(read_model_info(folders_, "custom", "c").ok());
  EXPECT_EQ(ModelFolders::from({}).error().message(), kAppDataDirUnresolved);
}

// Readers running while others refresh the same record never meet a part of it.
TEST_F(ModelsTreeTest, ConcurrentReadsNeverSeeATornRecord) {
  // The 200,000 characters make each write and read long enough for the threads to overlap. A
  // record cut short would lack its closing quote and braces and so fail to parse.
  std::string long_template(200'000, 'x');
  const std::string record = R"({"url":"u","url_cn":"","filename":"f.gguf","license":[],)"
                             R"("template":")" +
                             long_template + R"(","params":{"stop":[]}})";
  catalogue("qwen", "7b", record);
  install("qwen", "7b", record);
  // Four threads make 40 reads each, 160 in all, and count failures in one atomic; the expectation
  // runs once, after they have ended.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        if (!read_model_info(folders_, "qwen", "7b").ok()) ++failures;
      }
    });
  }
  // The threads hold references to `failures` and the fixture's folders, so they must be joined
  // before the test returns.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(ModelsTreeTest, TheGgufFileIsOneNameInsideTheModelFolder) {
  write_text(root_ / "data" / "secret.gguf", "not a model");
  // A file name is refused if it could leave the folder or clash with the record. Joining an
  // absolute path such as "/etc/passwd" would replace the folder altogether. "MODEL.json", its
  // ".temp" form and the ".write-" form are names used for the record itself. The match is
  // case-sensitive, so "model.json" is accepted.
  const std::pair<const char*, bool> cases[] = {
      {"model.gguf", true},
      {"..", false},
      {"../../secret.gguf", false},
      {"/etc/passwd", false},
      {"", false},
      {"sub/model.gguf", false},
      {"a\\b.gguf", false},
      {"c:model.gguf", false},
      {".", false},
      {"MODEL.json", false},
      {"MODEL.json.temp", false},
      {".MODEL.json.write-a1B2c3", false},
      {"model.json", true},
  };
  for (const auto& [filename, accepted] : cases) {
    SCOPED_TRACE(filename);
    Info info;
    info.filename = filename;
    install("custom", "f", write_info_json(info));
    // `install` writes only the record, so an accepted name gives a path although no such file
    // exists; callers must still handle a missing file.
    auto path = model_file_path(folders_, "custom", "f");
    EXPECT_EQ(path.ok(), accepted);
    if (accepted) {
      EXPECT_EQ(path.value(), folder("custom", "f") / filename);
    } else {
      EXPECT_EQ(path.error().message(), kGgufFileNotFound);
      EXPECT_EQ(read_gguf_details(folders_, "custom", "f").error().message(), kGgufFileNotFound);
    }
  }
}

// The steps are taken away one at a time: no folder, then a folder without a record, then a record
// whose file is absent. The first two give the same answer, and only the third speaks of the GGUF
// file.
TEST_F(ModelsTreeTest, GgufDetailsNeedTheFolderTheRecordAndTheFile) {
  EXPECT_EQ(read_gguf_details(folders_, "custom", "absent").error().message(), kModelNotFound);
  std::filesystem::create_directories(folder("custom", "empty"));
  EXPECT_EQ(read_gguf_details(folders_, "custom", "empty").error().message(), kModelNotFound);
  install("custom", "nofile", record_json("x"));
  EXPECT_EQ(read_gguf_details(folders_, "custom", "nofile").error().message(), kGgufFileNotFound);
}

TEST(InfoTest, WritesTheKeysInOrderWithTextAsItIs) {
  EXPECT_EQ(write_info_json(Info{}),
            R"({"url":"","url_cn":"","filename":"","license":[],"template":"",)"
            R"("params":{"stop":[]}})");
  // Quotes and the newline must be escaped, while slashes and the non-ASCII "ü" are written as
  // they are. The key order matters because an imported record is compared with this text byte for
  // byte.
  Info info{"https://x/\"q\"", "ü", "model.gguf", {"mit", "apache-2.0"}, "{{ a }}\n", {{"</s>"}}};
  EXPECT_EQ(write_info_json(info),
            R"({"url":"https://x/\"q\"","url_cn":"ü","filename":"model.gguf",)"
            R"("license":["mit","apache-2.0"],"template":"{{ a }}\n","params":{"stop":["</s>"]}})");
}

}  // namespace
}  // namespace karvelo::models
