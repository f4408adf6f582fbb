// The check a downloaded file passes before it is installed: a whole model, whose every
// tensor's data lies within the file as ggml lays it out; and the element types' sizes it
// counts with, against the ggml this build links.
#include "models/whole_model.h"

#include <fcntl.h>
#include <ggml.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/files.h"
#include "gguf_bytes.h"
#include "models/split_part.h"
#include "models/tensor_types.h"
#include "support/temp_folder.h"

namespace karvelo::models {
namespace {

namespace fs = std::filesystem;

// Compares the sizes of tensor element types with ggml's, then runs the whole-model check over
// small GGUF files built in memory. tensor() and model() assemble the bytes; the fixture writes
// them to a temporary folder and gives the check an open descriptor together with the file's name.
// The ends that the messages must report come from the built strings' own sizes, so they follow a
// change to the builders.
TEST(TensorTypesTest, EveryBlockIsGgmlsOwn) {
  ASSERT_EQ(kTensorTypeCount, static_cast<std::uint32_t>(GGML_TYPE_COUNT));
  for (std::uint32_t type = 0; type < kTensorTypeCount + 2; ++type) {
    SCOPED_TRACE(type);
    const auto block = tensor_block(type);
    // The bound is tested first, because ggml_blck_size may be asked only about types below
    // GGML_TYPE_COUNT; the loop goes two numbers past it. A block size of 0 marks a type ggml has
    // dropped.
    if (type >= kTensorTypeCount || ggml_blck_size(static_cast<ggml_type>(type)) == 0) {
      EXPECT_FALSE(block);
      continue;
    }
    ASSERT_TRUE(block);
    EXPECT_EQ(block->elements,
              static_cast<std::uint64_t>(ggml_blck_size(static_cast<ggml_type>(type))));
    EXPECT_EQ(block->bytes, ggml_type_size(static_cast<ggml_type>(type)));
  }
}

// A tensor entry with its element type and data offset.
void tensor(testing::GgufBytes& file, std::string_view name,
            std::initializer_list<std::uint64_t> dimensions, std::uint32_t type,
            std::uint64_t offset) {
  file.text(name).u32(dimensions.size());
  for (std::uint64_t extent : dimensions) file.length(extent);
  file.u32(type).u64(offset);
}

// Two tensors, 8 F32 (32 bytes) and 2 rows of 64 Q8_0 (2 x 2 x 34 bytes), their data after
// the table padded to `alignment` (absent: the default 32).
std::string model(std::optional<std::uint32_t> alignment = std::nullopt,
                  std::uint32_t second_type = 8) {
  testing::GgufBytes file{3, false, {}};
  file.header(2, alignment ? 1 : 0);
  if (alignment) file.key("general.alignment", GgufType::kUint32).u32(*alignment);
  tensor(file, "a", {8}, 0, 0);
  tensor(file, "blk.0.b", {64, 2}, second_type, 32);
  const std::size_t pad = alignment.value_or(32) == 0 ? 0 : alignment.value_or(32);
  // An alignment that is no power of 2 adds no padding: 48 & 47 is 32, not 0. For a power of 2 the
  // outer remainder turns a full step into none when the table already ends on the boundary.
  if (pad > 0 && (pad & (pad - 1)) == 0)
    file.bytes.append((pad - file.bytes.size() % pad) % pad, 0);
  file.bytes.append(32 + 136, 'd');
  return file.bytes;
}

class WholeModelTest : public ::testing::Test {
 protected:
  Result<void> check(const std::string& bytes, const std::string& name = "m.gguf") {
    const fs::path path = folder_.path() / name;
    testing::GgufBytes{3, false, bytes}.write(path);
    const app::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return check_whole_model(fd.get(), name);
  }
  karvelo::testing::TempFolder folder_{"karvelo-whole"};
};

TEST_F(WholeModelTest, EveryTensorsDataMustLieWithinTheFile) {
  // The header takes 24 bytes and the two entries 33 and 47, so the table of 104 bytes is padded
  // to 128, and 168 bytes of data make 296. Cut to 295, 'blk.0.b' still ends at 128 + 32 + 136 =
  // 296. A cut at 90 falls inside the table.
  const std::string whole = model();
  const std::string aligned = model(64);
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;  // empty: a whole model
  } cases[] = {
      {"whole", whole, ""},
      {"aligned to 64", aligned, ""},
      {"one byte short", whole.substr(0, whole.size() - 1),
       "tensor 'blk.0.b' ends at byte " + std::to_string(whole.size()) + " of a file of " +
           std::to_string(whole.size() - 1) + " bytes"},
      {"aligned to 64, one byte short", aligned.substr(0, aligned.size() - 1),
       "tensor 'blk.0.b' ends at byte " + std::to_string(aligned.size()) + " of a file of " +
           std::to_string(aligned.size() - 1) + " bytes"},
      {"cut in the table", whole.substr(0, 90), "truncated GGUF file"},
      {"an alignment that is no power of 2", model(48), "general.alignment 48 is not a power of 2"},
      {"a removed element type", model(std::nullopt, 4), "tensor 'blk.0.b' has the unknown type 4"},
      {"rows that are no whole number of blocks", model(std::nullopt, 12),
       "tensor 'blk.0.b' has rows of 64 elements, not a whole number of blocks of 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = check(c.bytes);
    if (c.reason.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error().message();
      continue;
    }
    ASSERT_FALSE(checked.ok());
    // A damaged file fails without rejecting the command, unlike the split parts tested below.
    EXPECT_FALSE(checked.error().rejects_command());
    EXPECT_TRUE(checked.error().message().starts_with(c.reason)) << checked.error().message();
  }
}

TEST_F(WholeModelTest, APartOfASplitModelIsRefusedByItsNameOrItsMetadata) {
  testing::GgufBytes part{3, false, {}};
  part.header(0, 2);
  part.key("split.no", GgufType::kUint16).number(1, 2);
  part.key("split.count", GgufType::kUint16).number(4, 2);
  // The first case has a plain name and is caught by its keys; split.no counts from 0, so 1 is
  // reported as part 2. The second is a whole model under a part's name. The third is no GGUF
  // file, so the name has to be judged before the contents can fail.
  for (const auto& [name, bytes, expected] :
       {std::tuple{"m.gguf", part.bytes, SplitPart{2, 4}},
        std::tuple{"M-00002-of-00003.gguf", model(), SplitPart{2, 3}},
        std::tuple{"M-00001-of-00002.gguf", std::string("cut"), SplitPart{1, 2}}}) {
    SCOPED_TRACE(name);
    const auto checked = check(bytes, name);
    ASSERT_FALSE(checked.ok());
    EXPECT_TRUE(checked.error().rejects_command());
    EXPECT_EQ(checked.error().message(), split_part_refusal(name, expected));
  }
}

}  // namespace
}  // namespace karvelo::models
