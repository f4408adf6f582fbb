// The model store operations: the listing's skip rules and lines, the imported models' names,
// deleting, and importing a GGUF file.
#include "models/model_store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gguf_bytes.h"
#include "json/writer.h"
#include "models/folder_claim.h"
#include "models_support.h"
#include "shell/access/access_gate.h"

namespace karvelo::models {
namespace {

namespace fs = std::filesystem;
using testing::granted;
using testing::read_text;
using testing::record_json;
using testing::write_text;

class ModelStoreTest : public testing::ModelsFolderTest {
 protected:
  // An installed custom model with a readable GGUF file.
  void install_complete(std::string_view tag) {
    // The record names "model.gguf" by default, which is the name the file gets on the next line.
    // Installing first also creates the folder that the file goes into.
    install("custom", tag, record_json("u"));
    testing::small_model(3, false).write(folder("custom", tag) / "model.gguf");
  }
  std::vector<std::string> lines_;
  // The sink receives a view, so each line is copied into an owned string that can be checked
  // after the listing returns.
  LineSink print_ = [this](std::string_view line) { lines_.emplace_back(line); };
};

// Each entry beside "good" fails to be a model in its own way. Only a folder in the place of a tag
// is reported: "norecord" gives "Model not found" and "nogguf" gives "GGUF file not found". The
// stray files and the linked folder are skipped without a line.
TEST_F(ModelStoreTest, ListsCompleteModelsAndSkipsTheRest) {
  install_complete("good");
  write_text(folders_.models / "stray.txt", "a file directly in models");
  write_text(folders_.models / "custom" / "stray.gguf", "a file inside a model name");
  fs::create_directories(folder("custom", "norecord"));
  install("custom", "nogguf", record_json("u"));
  // The link's target holds a "tag" folder without a record. If the listing followed the link,
  // that folder would be reported like "norecord" and a third line would appear.
  fs::create_directories(root_ / "elsewhere" / "tag");
  fs::create_directory_symlink(root_ / "elsewhere", folders_.models / "linked");

  auto items = list_models(folders_, print_);
  ASSERT_TRUE(items.ok()) << items.error().message();
  ASSERT_EQ(items->size(), 1u);
  // The size is taken from the file on disk, so the expected text stays right if the generated
  // GGUF bytes change.
  EXPECT_EQ(json::to_json(items->front()),
            R"({"name":"custom:good","model":"custom","tag":"good","info":)" + record_json("u") +
                R"(,"gguf":{"size":)" +
                std::to_string(fs::file_size(folder("custom", "good") / "model.gguf")) +
                R"(,"family":"llama","format":"gguf","parameter_size":"131M",)"
                R"("quantization_level":"Q4_K_M"}})");
  // Directory iteration has no fixed order, so the lines are sorted before they are compared.
  std::sort(lines_.begin(), lines_.end());
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"Some(GGUF file not found)", "Some(Model not found)"}));
}

TEST_F(ModelStoreTest, AnAbsentModelsFolderListsNothing) {
  fs::remove_all(folders_.models);
  EXPECT_TRUE(list_models(folders_, print_)->empty());
  // The folder was removed above, which leaves its path free for a plain file. Both states must
  // give an empty list, not an error.
  write_text(folders_.models, "models is a file");
  EXPECT_TRUE(list_models(folders_, print_)->empty());
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ModelStoreTest, RejectsNamesThatAreNotUtf8AndFileTypesThatAreNotNumbers) {
  install_complete("good");
  // The byte 0xFF never occurs in valid UTF-8. One such name refuses the whole listing, although
  // "good" could still be listed, and the message shows the byte as U+FFFD (EF BF BD).
  fs::create_directories(folders_.models / "custom" / "bad\xFF");
  auto refused = list_models(folders_, print_);
  EXPECT_TRUE(refused.error().rejects_command());
  EXPECT_EQ(refused.error().message(),
            "a name in the models folder is not valid UTF-8: bad\xEF\xBF\xBD");
  EXPECT_TRUE(list_custom_models(folders_).error().rejects_command());
  // With the bad name gone, the next refusal can only come from the file type.
  fs::remove(folders_.models / "custom" / "bad\xFF");

  testing::GgufBytes file;
  // This overwrites the file of the complete model with one whose `general.file_type` is text. Its
  // record stays readable, so the listing gets as far as the GGUF metadata.
  file.header(0, 1).key("general.file_type", GgufType::kString).text("Q4");
  file.write(folder("custom", "good") / "model.gguf");
  refused = list_models(folders_, print_);
  EXPECT_TRUE(refused.error().rejects_command());
  EXPECT_EQ(refused.error().message(), kInvalidFileType);
}

TEST_F(ModelStoreTest, NamesEveryEntryOfTheCustomFolderCreatingItFirst) {
  // Removing the whole tree means the call has to create "models" as well as "custom" inside it.
  fs::remove_all(folders_.models);
  EXPECT_TRUE(list_custom_models(folders_)->empty());
  EXPECT_TRUE(fs::is_directory(folders_.models / "custom"));
  install("custom", "one", record_json("u"));
  write_text(folders_.models / "custom" / "stray", "");
  auto names = list_custom_models(folders_).value();
  std::sort(names.begin(), names.end());
  // "stray" is a plain file and is still named: unlike `list_models`, this listing does not check
  // what an entry is.
  EXPECT_EQ(names, (std::vector<std::string>{"one", "stray"}));

  fs::remove_all(folders_.models);
  // With a file in the place of "models", the "custom" folder can't be created beneath it, so the
  // call fails where `list_models` would return an empty list.
  write_text(folders_.models, "models is a file");
  EXPECT_EQ(list_custom_models(folders_).error().message(), kFolderNotCreated);
}

TEST_F(ModelStoreTest, RemovesOnlyAModelFolderThatExists) {
  install_complete("gone");
  EXPECT_EQ(remove_model(folders_, "custom", "gone").value(), "success");
  EXPECT_FALSE(fs::exists(folder("custom", "gone")));
  EXPECT_FALSE(remove_model(folders_, "custom", "gone").ok());
  // The tag ".." would resolve from models/custom to the models folder itself, so accepting it
  // would delete every model. The next line checks that the tree survived.
  EXPECT_FALSE(remove_model(folders_, "custom", "..").ok());
  EXPECT_TRUE(fs::exists(folders_.models / "custom"));
}

// While a download or an import holds a model folder, its removal is refused and a read of its
// record refreshes nothing; once the claim goes, both act again.
TEST_F(ModelStoreTest, AFolderUnderAClaimIsNeitherRemovedNorRefreshed) {
  install("llama", "q4", record_json("installed"));
  catalogue("llama", "q4", record_json("catalogue"));
  {
    // The claim lasts until the end of this block, and its destruction is what lets the later read
    // and removal act again.
    const auto claim = FolderClaim::take(folder("llama", "q4"));
    ASSERT_TRUE(claim);
    const auto removed = remove_model(folders_, "llama", "q4");
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().message(), kFolderBusy);
    EXPECT_TRUE(removed.error().rejects_command());
    // The read still succeeds under a claim. It returns the record already on disk and leaves out
    // the copy from the catalogue, which would have made the url "catalogue".
    EXPECT_EQ(read_model_info(folders_, "llama", "q4").value().url, "installed");
  }
  EXPECT_EQ(read_model_info(folders_, "llama", "q4").value().url, "catalogue");
  EXPECT_EQ(remove_model(folders_, "llama", "q4").value(), "success");
  EXPECT_FALSE(fs::exists(folder("llama", "q4")));
}

TEST_F(ModelStoreTest, ImportsAFileUnderModelGguf) {
  const fs::path source = root_ / "picked" / "my model.gguf";
  // The length is given because the text contains a zero byte: without it the string would end
  // after "GGUF" (4 bytes) instead of 7.
  write_text(source, std::string("GGUF\0\x01\x02", 7));
  ModelArgs args;
  args.model = "custom";
  args.tag = "mine";
  Info param{"", "", source.string(), {}, "{{ messages }}", {{""}}};
  ASSERT_EQ(copy_custom_model(folders_, args, granted(param.filename), param).value(), "");
  Info stored = param;
  // The stored record is the given one with a single change: the picked path gives way to the
  // fixed name the file is copied to.
  stored.filename = "model.gguf";
  EXPECT_EQ(read_text(folder("custom", "mine") / kRecordFile), write_info_json(stored));
  EXPECT_EQ(read_text(folder("custom", "mine") / "model.gguf"), read_text(source));
  EXPECT_FALSE(fs::exists(folder("custom", "mine") / kRecordTempFile));

  // A readable record refuses the import and changes nothing.
  param.template_ = "other";
  EXPECT_EQ(copy_custom_model(folders_, args, granted(param.filename), param).error().message(),
            kModelExists);
  EXPECT_EQ(read_text(folder("custom", "mine") / kRecordFile), write_info_json(stored));

  // An unreadable one is overwritten.
  install("custom", "mine", "{broken");
  ASSERT_TRUE(copy_custom_model(folders_, args, granted(param.filename), param).ok());
  EXPECT_EQ(read_model_info(folders_, "custom", "mine")->template_, "other");
}

TEST_F(ModelStoreTest, AFailedImportRejectsWithItsReason) {
  const fs::path missing = root_ / "no such.gguf";
  ModelArgs args;
  args.model = "custom";
  args.tag = "lost";
  Info param{"", "", missing.string(), {}, "", {{""}}};
  auto refused = copy_custom_model(folders_, args, granted(param.filename), param);
  EXPECT_TRUE(refused.error().rejects_command());
  EXPECT_EQ(refused.error().message(),
            "couldn't copy " + missing.string() + ": No such file or directory");
  // A failed copy leaves the record under its temporary name only. Without a file at `kRecordFile`
  // the tag doesn't count as installed, so a later import isn't refused with `kModelExists`.
  EXPECT_TRUE(fs::exists(folder("custom", "lost") / kRecordTempFile));
  EXPECT_FALSE(fs::exists(folder("custom", "lost") / kRecordFile));

  // Joined to models/custom, this tag would lead to models/escape, the path checked below. It is
  // refused as a name before anything is created.
  args.tag = "../escape";
  EXPECT_EQ(copy_custom_model(folders_, args, granted(param.filename), param).error().message(),
            kModelNotFound);
  EXPECT_FALSE(fs::exists(folders_.models / "escape"));

  write_text(folders_.models / "custom" / "file", "a file where the folder would be");
  args.tag = "file";
  EXPECT_EQ(copy_custom_model(folders_, args, granted(param.filename), param).error().message(),
            "Not a directory");

  // A record that cannot be written rejects with the write's own failure.
  fs::create_directories(folder("custom", "held") / kRecordTempFile);
  // The temporary record's path is now a directory, so the import fails at the record and never
  // reports the missing source file.
  args.tag = "held";
  auto unwritten = copy_custom_model(folders_, args, granted(param.filename), param);
  EXPECT_TRUE(unwritten.error().rejects_command());
  EXPECT_EQ(unwritten.error().message(), "Is a directory");
  // A link in the record's place is replaced, never written through.
  fs::create_directories(folder("custom", "full"));
  // Writes to /dev/full fail for lack of space. An import that followed the link would report
  // that, so getting the missing source's error instead shows that the record was written to a new
  // file.
  fs::create_symlink("/dev/full", folder("custom", "full") / kRecordTempFile);
  args.tag = "full";
  auto replaced = copy_custom_model(folders_, args, granted(param.filename), param);
  EXPECT_EQ(replaced.error().message(),
            "couldn't copy " + missing.string() + ": No such file or directory");
  EXPECT_FALSE(fs::is_symlink(folder("custom", "full") / kRecordTempFile));
}

// A folder on the picked file's path that becomes a link to somewhere else after the gate has
// checked the path leads the import nowhere: nothing from outside the grant is copied, nor is
// anything told of it (the outside file is one part of a split model, which the import's split
// check would name).
TEST_F(ModelStoreTest, AFolderSwappedForALinkAfterTheCheckCopiesNothingFromOutside) {
  const fs::path root = fs::canonical(root_);  // as the gate resolves it
  write_text(root / "home" / "picked" / "model.gguf", "granted");
  testing::GgufBytes secret{3, false, {}};
  secret.header(0, 2);
  secret.key("split.no", GgufType::kUint16).number(1, 2);
  secret.key("split.count", GgufType::kUint16).number(3, 2);
  fs::create_directories(root / "outside");
  secret.write(root / "outside" / "model.gguf");
  // Only "home" is in scope, so the picked file is granted while "outside" lies beyond anything
  // this gate may grant.
  shell::FsScopeFolders scope;
  scope.home = root / "home";
  const shell::AccessGate gate(shell::build_access_table(), scope);
  const std::string picked = (root / "home" / "picked" / "model.gguf").string();
  const std::vector<std::string_view> paths{picked};
  const shell::GateDecision checked = gate.check(
      {"copy_custom_model", "main", "main", {shell::OriginKind::kLocal, ""}, {paths, {}}});
  // The import below takes the first granted file, so the test can't go on unless the gate let the
  // request through.
  ASSERT_EQ(checked.route, shell::GateDecision::Route::kDispatch) << checked.refusal;

  // Between the check and the import's open, the folder is swapped for a link to the secret's.
  fs::rename(root / "home" / "picked", root / "home" / "was");
  fs::create_directory_symlink(root / "outside", root / "home" / "picked");
  ModelArgs args;
  args.model = "custom";
  args.tag = "swapped";
  const Info param{"", "", picked, {}, "", {{""}}};
  const auto imported = copy_custom_model(folders_, args, checked.granted_files.at(0), param);
  ASSERT_FALSE(imported.ok());
  EXPECT_TRUE(imported.error().message().starts_with("couldn't copy " + picked + ": "))
      << imported.error().message();
  // Reading an absent file gives an empty string, so this holds whether the import left no file or
  // an empty one.
  EXPECT_NE(read_text(folder("custom", "swapped") / "model.gguf"), secret.bytes);
  EXPECT_FALSE(fs::exists(folder("custom", "swapped") / kRecordFile));
}

}  // namespace
}  // namespace karvelo::models
