// The parts of a split model: which names are parts, and that a part is refused by its name or
// its metadata, by the import before anything is written, by the check before loading, and by
// the listing.
#include "models/split_part.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "app/files.h"
#include "gguf_bytes.h"
#include "models/gguf_loader_limits.h"
#include "models/model_store.h"
#include "models_support.h"

namespace karvelo::models {
namespace {

namespace fs = std::filesystem;
using testing::record_json;

// Part `number` (from 0) of `count`, as gguf-split writes its metadata: a part after the first
// holds only the split keys.
testing::GgufBytes part_file(std::uint64_t number, std::uint64_t count) {
  testing::GgufBytes file{3, false, {}};
  file.header(0, number == 0 ? 3 : 2);
  if (number == 0) file.key("general.architecture", GgufType::kString).text("llama");
  file.key("split.no", GgufType::kUint16).number(number, 2);
  file.key("split.count", GgufType::kUint16).number(count, 2);
  return file;
}

TEST(SplitPartTest, TellsAPartByItsName) {
  const std::pair<const char*, std::optional<SplitPart>> cases[] = {
      {"M-00001-of-00003.gguf", SplitPart{1, 3}},
      {"Big-Q5_K_M-00003-of-00003.GGUF", SplitPart{3, 3}},
      {"a-b-00002-of-00010.gguf", SplitPart{2, 10}},
      {"M-00001-of-00001.gguf", std::nullopt},  // the whole model in one file
      {"M-00000-of-00003.gguf", std::nullopt},
      {"M-00004-of-00003.gguf", std::nullopt},
      {"-00001-of-00003.gguf", std::nullopt},
      {"M-0001-of-0003.gguf", std::nullopt},
      {"M-00001-of-00003.Gguf", std::nullopt},
      {"M-+0001-of-00003.gguf", std::nullopt},
      {"M-00001-of-00003.gguf.part", std::nullopt},
      {"model.gguf", std::nullopt},
  };
  for (const auto& [name, part] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(split_part_named(name), part);
  }
  EXPECT_EQ(split_model_prefix("a-b-00002-of-00010.gguf"), "a-b");
  EXPECT_EQ(split_part_refusal("M-00001-of-00003.gguf", {1, 3}),
            "M-00001-of-00003.gguf is part 1 of 3 of a model split into several files; only "
            "models stored as one file can be installed");
}

class SplitPartStoreTest : public testing::ModelsFolderTest {};

TEST_F(SplitPartStoreTest, AnImportOfAPartIsRefusedAndNothingIsWritten) {
  const fs::path named = root_ / "picked" / "M-00001-of-00003.gguf";
  const fs::path renamed = root_ / "picked" / "whole.gguf";
  fs::create_directories(named.parent_path());
  testing::small_model(3, false).write(named);
  part_file(1, 3).write(renamed);
  const std::pair<fs::path, std::string> cases[] = {
      {named, split_part_refusal("M-00001-of-00003.gguf", {1, 3})},
      {renamed, split_part_refusal("whole.gguf", {2, 3})},
  };
  for (const auto& [source, reason] : cases) {
    SCOPED_TRACE(source);
    ModelArgs args;
    args.model = "custom";
    args.tag = "parts";
    auto refused = copy_custom_model(folders_, args, testing::granted(source.native()),
                                     {"", "", source.string(), {}, "", {{""}}});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().rejects_command());
    EXPECT_EQ(refused.error().message(), reason);
    EXPECT_FALSE(fs::exists(folder("custom", "parts")));
  }
}

TEST_F(SplitPartStoreTest, APartInTheModelsFolderIsRefusedBeforeLoadingAndNotListed) {
  install("custom", "part", record_json("u"));
  part_file(0, 3).write(folder("custom", "part") / "model.gguf");
  const auto checked = check_loader_limits(folder("custom", "part") / "model.gguf");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message(), split_part_refusal("model.gguf", {1, 3}));

  std::vector<std::string> lines;
  auto items = list_models(folders_, [&](std::string_view line) { lines.emplace_back(line); });
  ASSERT_TRUE(items.ok()) << items.error().message();
  EXPECT_TRUE(items->empty());
  EXPECT_EQ(lines, std::vector<std::string>{"Some(GGUF file not found)"});

  // One file that says it is the whole model passes.
  part_file(0, 1).write(folder("custom", "part") / "model.gguf");
  const app::Descriptor whole(::open((folder("custom", "part") / "model.gguf").c_str(), O_RDONLY));
  EXPECT_TRUE(refuse_split_part(whole.get(), "model.gguf").ok());
}

// The split keys read as llama.cpp's loader reads them, 16-bit numbers: a value beyond 16 bits
// makes no valid split.
TEST(SplitPartTest, TheSplitKeysAreSixteenBitNumbers) {
  const auto contents = [](std::optional<std::uint64_t> number, std::uint64_t count) {
    GgufContents c;
    if (number) c.values["split.no"] = {GgufType::kUint64, *number};
    c.values["split.count"] = {GgufType::kUint64, count};
    return c;
  };
  const struct {
    std::optional<std::uint64_t> number;
    std::uint64_t count;
    std::optional<SplitPart> part;
  } cases[] = {
      {0, 3, SplitPart{1, 3}},
      {std::nullopt, 3, SplitPart{1, 3}},
      {2, 65535, SplitPart{3, 65535}},
      {7, 3, SplitPart{3, 3}},  // a number past the count is still a part
      {0, 1, std::nullopt},
      {70000, std::uint64_t{1} << 40, std::nullopt},
      {0, 65536, std::nullopt},
      {65536, 3, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.number.value_or(0)) + " of " + std::to_string(c.count));
    EXPECT_EQ(split_part_in(contents(c.number, c.count)), c.part);
  }
}

}  // namespace
}  // namespace karvelo::models
