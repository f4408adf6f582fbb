// The check of the hyperparameters llama.cpp's loader asserts on, over the tiny fixture model
// with values written over its own, and the refusal of what is not a regular file.
#include "models/gguf_loader_limits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixture_model.h"
#include "models/gguf_bytes.h"
#include "models/gguf_details.h"
#include "support/temp_folder.h"

namespace karvelo::models {
namespace {

using Metadata = std::map<std::string, std::variant<uint32_t, std::string>>;

class GgufLoaderLimitsTest : public ::testing::Test {
 protected:
  // The fixture model (one block, two heads of two) with `metadata` written over it.
  std::filesystem::path model(const Metadata& metadata) {
    tools::FixtureModelSpec spec;
    spec.metadata = metadata;
    const auto path = folder_.path() / ("model" + std::to_string(++written_) + ".gguf");
    tools::write_fixture_model(spec, path);
    return path;
  }

  karvelo::testing::TempFolder folder_{"karvelo-limits"};
  int written_ = 0;
};

TEST_F(GgufLoaderLimitsTest, RefusesWhatTheLoaderWouldAssertOnAndNamesTheKey) {
  struct Case {
    Metadata metadata;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {{}, ""},
      {{{"llama.block_count", 0u}}, "llama.block_count is 0, not within 1 to 512"},
      {{{"llama.block_count", 513u}}, "llama.block_count is 513, not within 1 to 512"},
      {{{"llama.block_count", 4096u}}, "llama.block_count is 4096, not within 1 to 512"},
      {{{"llama.block_count", 1'000'000'000u}},
       "llama.block_count is 1000000000, not within 1 to 512"},
      {{{"llama.nextn_predict_layers", 2u}},
       "llama.nextn_predict_layers is 2, more than the block count"},
      {{{"llama.expert_count", 2000u}}, "llama.expert_count is 2000, more than 1024"},
      {{{"llama.expert_count", 8u}}, "llama.expert_used_count is 0, with experts"},
      {{{"llama.expert_used_count", 2u}},
       "llama.expert_used_count is 2, more than the expert count"},
      {{{"llama.expert_group_count", 2u}}, "llama.expert_group_count is 2, without experts"},
      {{{"llama.expert_count", 8u}, {"llama.expert_used_count", 2u}}, ""},
      {{{"llama.expert_count", 8u},
        {"llama.expert_used_count", 2u},
        {"llama.expert_group_count", 3u}},
       "llama.expert_group_count is 3, not dividing the expert count"},
      {{{"llama.expert_count", 8u},
        {"llama.expert_used_count", 2u},
        {"llama.expert_group_count", 4u},
        {"llama.expert_group_used_count", 4u}},
       "llama.expert_group_used_count is 4, not above 0 and below the group count"},
      {{{"llama.rope.scaling.type", std::string("spiral")}},
       "llama.rope.scaling.type is not one of none, linear, yarn, longrope"},
      {{{"llama.rope.scaling.type", std::string("yarn")}}, ""},
      {{{"llama.embedding_length", 0u}}, "llama.embedding_length is 0, not within 1 to 2^20"},
      {{{"llama.attention.head_count", 0u}},
       "llama.attention.head_count is 0, a first block without heads"},
      {{{"llama.attention.head_count", 5000u}},
       "llama.attention.head_count is 5000, more than 4096"},
      {{{"llama.attention.head_count_kv", 3u}},
       "llama.attention.head_count_kv is 3, not dividing the head count"},
      {{{"llama.attention.key_length", 0u}},
       "llama.attention.key_length is 0, not a head length within 1 to 65536"},
      // A key of another type than the loader reads is the loader's to refuse.
      {{{"llama.block_count", std::string("513")}}, ""},
  };
  for (const Case& c : cases) {
    const auto path = model(c.metadata);
    SCOPED_TRACE(c.refusal.empty() ? "accepted" : c.refusal);
    const Result<void> checked = check_loader_limits(path);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error().message();
      EXPECT_TRUE(read_gguf_file_details(path).ok());
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().message(), c.refusal);
      // The details of such a file cannot be read either.
      const Result<GgufDetails> details = read_gguf_file_details(path);
      ASSERT_FALSE(details.ok());
      EXPECT_EQ(details.error().message(), kGgufFileNotFound);
    }
  }
}

// Per-block values come as arrays; the largest used-expert count is the one checked, and a
// block without heads after the first is a hybrid model's and accepted.
TEST_F(GgufLoaderLimitsTest, ChecksPerBlockArrays) {
  const auto file = [&](std::uint64_t used_second, std::uint64_t heads_second) {
    testing::GgufBytes bytes;
    bytes.header(0, 6);
    bytes.key("general.architecture", GgufType::kString).text("llama");
    bytes.key("llama.block_count", GgufType::kUint32).u32(2);
    bytes.key("llama.embedding_length", GgufType::kUint32).u32(64);
    bytes.key("llama.expert_count", GgufType::kUint32).u32(8);
    bytes.key("llama.expert_used_count", GgufType::kArray).u32(4).length(2).u32(2).u32(used_second);
    bytes.key("llama.attention.head_count", GgufType::kArray)
        .u32(5)
        .length(2)
        .u32(4)
        .u32(heads_second);
    const auto path = folder_.path() / "arrays.gguf";
    bytes.write(path);
    return path;
  };
  EXPECT_TRUE(check_loader_limits(file(2, 0)).ok());
  const Result<void> checked = check_loader_limits(file(9, 4));
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message(), "llama.expert_used_count is 9, more than the expert count");
}

// A FIFO in place of the file is refused at once instead of blocking its open.
TEST_F(GgufLoaderLimitsTest, RefusesAFifoWithoutWaitingForAWriter) {
  const auto fifo = folder_.path() / "model.gguf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Result<void> checked = check_loader_limits(fifo);
  ASSERT_FALSE(checked.ok());
  EXPECT_NE(checked.error().message().find("is not a regular file"), std::string::npos);
}

}  // namespace
}  // namespace karvelo::models
