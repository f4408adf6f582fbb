// GGUF details and the reader beneath them: parameter-size rounding, quantization names, every
// version and byte order, files cut at every byte, absurd counts and ill-typed metadata.
#include "models/gguf_details.h"

#include <gguf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture_model.h"
#include "models/gguf_bytes.h"
#include "models/gguf_reader.h"
#include "support/temp_folder.h"

namespace karvelo::models {
namespace {

using testing::GgufBytes;
using testing::small_model;

// Builds GGUF files byte by byte with GgufBytes, writes them to a temporary folder and checks what
// the reader makes of them. Most tests go through details_of to the summary of size, family,
// parameter size and quantization; those that need the version, byte order, exact parameter count
// or typed values call read_gguf with a list of keys. Failures fall in two groups: an unreadable
// file gives the not-found message and does not reject the command, while an ill-typed file type
// gives its own message and does. The formatting helpers are tested alone, without a file.
class GgufDetailsTest : public ::testing::Test {
 protected:
  // The default name means a second call truncates and overwrites the first file, so a path
  // returned earlier then leads to the newer bytes. A test that needs two files at once must pass
  // different names.
  std::filesystem::path write(const GgufBytes& file, const std::string& name = "model.gguf") {
    auto path = dir_ / name;
    file.write(path);
    return path;
  }
  Result<GgufDetails> details_of(const GgufBytes& file) {
    return read_gguf_file_details(write(file));
  }

  // Must stay declared before dir_: members are initialised in declaration order, and dir_ is a
  // reference taken from this object.
  karvelo::testing::TempFolder folder_{"karvelo-gguf"};
  const std::filesystem::path& dir_ = folder_.path();
};

// A model of `entries` metadata entries written by `add` and one 10-element tensor.
template <class Add>
GgufBytes one_tensor_model(std::uint64_t entries, Add add) {
  // A default GgufBytes is version 3, little-endian. `entries` must equal the number of entries
  // `add` writes, because the tensor table follows them directly: with too high a count, the
  // tensor's bytes would be read as another metadata entry.
  GgufBytes file;
  file.header(1, entries);
  add(file);
  file.tensor("weight", {10});
  return file;
}

// The ASSERT returns from this helper only, so error() is not reached on a success, while a
// caller's loop still goes on to its next case.
void expect_not_found(const Result<GgufDetails>& details) {
  ASSERT_FALSE(details.ok());
  EXPECT_EQ(details.error().message(), kGgufFileNotFound);
  EXPECT_FALSE(details.error().rejects_command());
}

TEST(GgufParameterSizeTest, RoundsToTheNearestWholeUnitHalfToEven) {
  // The unit is chosen before rounding and only above its threshold: 1000 stays "1000" and 1001
  // becomes "1K", while 999'999 is still counted in thousands and rounds to "1000K". Halves go to
  // the even neighbour: 1500 is 1.5 and gives 2, 2500 is 2.5 and also gives 2, 3500 is 3.5 and
  // gives 4. The largest count, 18446744073.7 billion, shows that the rounding step must not
  // overflow.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "unknown"},
      {1, "1"},
      {999, "999"},
      {1000, "1000"},
      {1001, "1K"},
      {1500, "2K"},
      {2500, "2K"},
      {3500, "4K"},
      {999'499, "999K"},
      {999'999, "1000K"},
      {1'000'000, "1000K"},
      {1'000'001, "1M"},
      {7'500'000, "8M"},
      {999'999'999, "1000M"},
      {1'000'000'000, "1000M"},
      {1'000'000'001, "1B"},
      {2'500'000'000, "2B"},
      {3'500'000'000, "4B"},
      {7'241'732'096, "7B"},
      {70'553'706'496, "71B"},
      {UINT64_MAX, "18446744074B"},
  };
  for (const auto& [count, text] : cases) {
    SCOPED_TRACE(count);
    EXPECT_EQ(format_parameter_size(count), text);
  }
}

TEST(GgufQuantizationTest, NamesEveryKnownFileType) {
  // The position in this list is the file type's number, so the order matters. The 19 names cover
  // 0 to 18, which makes 19 the first number without a name.
  const char* names[] = {"F32",    "F16",    "Q4_0",   "Q4_1",   "Q4_1_SOME_F16",
                         "Q4_2",   "Q4_3",   "Q8_0",   "Q5_0",   "Q5_1",
                         "Q2_K",   "Q3_K_S", "Q3_K_M", "Q3_K_L", "Q4_K_S",
                         "Q4_K_M", "Q5_K_S", "Q5_K_M", "Q6_K"};
  for (std::uint64_t v = 0; v < std::size(names); ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(quantization_name(v), names[v]);
  }
  EXPECT_EQ(quantization_name(19), "unknown");
  EXPECT_EQ(quantization_name(UINT64_MAX), "unknown");
}

TEST_F(GgufDetailsTest, ReadsEveryVersionInEitherByteOrder) {
  for (std::uint32_t version : {1u, 2u, 3u}) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE("version " + std::to_string(version) + (big_endian ? " big" : " little"));
      GgufBytes file = small_model(version, big_endian);
      file.raw(std::string(100, '\x7F'));  // tensor data is never read
      const auto path = write(file);

      Result<GgufDetails> details = read_gguf_file_details(path);
      ASSERT_TRUE(details.ok()) << details.error().message();
      // The expected size includes the 100 trailing bytes, as it is the size of the file and not
      // of its header. 4096 x 32000 + 4096 is 131 076 096 parameters, hence "131M", and file type
      // 15 is "Q4_K_M".
      EXPECT_EQ(details.value(),
                (GgufDetails{file.bytes.size(), "llama", "gguf", "131M", "Q4_K_M"}));

      static constexpr std::string_view kKeys[] = {"general.name"};
      Result<GgufContents> contents = read_gguf(path, kKeys);
      ASSERT_TRUE(contents.ok()) << contents.error().message();
      EXPECT_EQ(contents->version, version);
      EXPECT_EQ(contents->byte_order,
                big_endian ? GgufByteOrder::kBigEndian : GgufByteOrder::kLittleEndian);
      EXPECT_EQ(contents->parameter_count, 4096u * 32000u + 4096u);
      // The model holds six metadata entries, but only the requested key is kept.
      ASSERT_EQ(contents->values.size(), 1u);
      EXPECT_EQ(std::get<std::string>(contents->values.at("general.name").value), "tiny");
    }
  }
}

// The parameter count agrees with ggml's own reader on a model ggml's writer made.
TEST_F(GgufDetailsTest, AgreesWithGgmlOnAGeneratedModel) {
  const auto path = dir_ / "fixture.gguf";
  tools::FixtureModelSpec spec;
  spec.random_seed = 7;
  tools::write_fixture_model(spec, path);

  // With no_alloc, ggml creates the tensors' descriptions without loading their data, which is
  // enough to count elements. The second context comes back through params.ctx and belongs to the
  // caller, so both contexts are freed below.
  gguf_init_params params{/*no_alloc=*/true, /*ctx=*/nullptr};
  ggml_context* tensors = nullptr;
  params.ctx = &tensors;
  gguf_context* gguf = gguf_init_from_file(path.c_str(), params);
  ASSERT_NE(gguf, nullptr);
  std::uint64_t expected = 0;
  for (int64_t i = 0; i < gguf_get_n_tensors(gguf); ++i) {
    expected += ggml_nelements(ggml_get_tensor(tensors, gguf_get_tensor_name(gguf, i)));
  }
  gguf_free(gguf);
  ggml_free(tensors);

  // An empty key list keeps no values, yet the tensor table is still walked and the parameters
  // counted.
  Result<GgufContents> contents = read_gguf(path, {});
  ASSERT_TRUE(contents.ok()) << contents.error().message();
  EXPECT_EQ(contents->parameter_count, expected);
  Result<GgufDetails> details = read_gguf_file_details(path);
  ASSERT_TRUE(details.ok()) << details.error().message();
  EXPECT_EQ(details.value(), (GgufDetails{std::filesystem::file_size(path), "llama", "gguf",
                                          format_parameter_size(expected), "F32"}));
}

TEST_F(GgufDetailsTest, RefusesAFileCutAtAnyByte) {
  for (bool big_endian : {false, true}) {
    // GgufBytes writes lengths as 4 bytes in version 1 and as 8 bytes in versions 2 and 3, so
    // these two versions cover both widths.
    for (std::uint32_t version : {1u, 3u}) {
      const GgufBytes whole = small_model(version, big_endian);
      // The last cut drops a single byte, the end of the final tensor's data offset, so even a
      // header that is complete but for that byte must be refused.
      for (std::size_t cut = 0; cut < whole.bytes.size(); ++cut) {
        SCOPED_TRACE("version " + std::to_string(version) + " cut at " + std::to_string(cut));
        GgufBytes part = whole;
        part.bytes.resize(cut);
        expect_not_found(details_of(part));
      }
      // Shows that the uncut bytes are accepted, so the refusals above come from the cut and not
      // from a fault in the model.
      EXPECT_TRUE(details_of(whole).ok());
    }
  }
}

// Any single corrupt byte gives an answer, never a crash, a hang or a read beyond the file
// (the sanitizer build watches the reads).
TEST_F(GgufDetailsTest, AnswersForEveryCorruptByte) {
  // The two models differ in both byte order and length width, so a corrupt byte meets each kind
  // of field in two layouts.
  for (const GgufBytes& whole : {small_model(3, false), small_model(1, true)}) {
    for (std::size_t at = 0; at < whole.bytes.size(); ++at) {
      for (char corrupt : {'\x00', '\x7F', '\xFF'}) {
        GgufBytes file = whole;
        file.bytes[at] = corrupt;
        Result<GgufDetails> details = details_of(file);
        // Either outcome is allowed, since a changed byte inside a name or a score can leave a
        // readable file. The size is checked because it comes from the file itself and no corrupt
        // field may alter it.
        if (details.ok()) {
          EXPECT_EQ(details->size, file.bytes.size());
        }
      }
    }
  }
}

TEST_F(GgufDetailsTest, RefusesWhatIsNotAReadableGgufFile) {
  expect_not_found(read_gguf_file_details(dir_ / "absent.gguf"));
  // On Linux a folder can be opened for reading, so a successful open alone does not prove there
  // is a file to read.
  expect_not_found(read_gguf_file_details(dir_));
  ASSERT_EQ(::mkfifo((dir_ / "fifo.gguf").c_str(), 0600), 0);
  // A plain open of a FIFO for reading waits until a writer appears, and none does here, so a
  // blocking open would hang the test.
  expect_not_found(read_gguf_file_details(dir_ / "fifo.gguf"));  // without blocking

  // Only the first four bytes change, so the rest stays a valid little-endian version 3 file. With
  // "FUGG" in front, the version bytes 03 00 00 00 are read big-endian as 50331648, which is no
  // known version.
  auto with_magic = [](std::string_view magic) {
    GgufBytes file = small_model(3, false);
    file.bytes.replace(0, 4, magic);
    return file;
  };
  auto with_version = [](std::uint32_t version) {
    GgufBytes file = small_model(3, false);
    file.bytes.replace(4, 4, std::string(GgufBytes{}.u32(version).bytes));
    return file;
  };
  // An unknown array element type is refused even though that array is empty and has no element to
  // read.
  const std::pair<const char*, GgufBytes> cases[] = {
      {"empty file", GgufBytes{}},
      {"ggjt magic", with_magic("tjgg")},
      {"ggml magic", with_magic("lmgg")},
      {"ggla magic", with_magic("algg")},
      {"lower-case magic", with_magic("gguf")},
      {"version 0", with_version(0)},
      {"version 4", with_version(4)},
      // Little-endian version bytes after a big-endian magic.
      {"byte orders mixed", with_magic("FUGG")},
      {"unknown value type",
       one_tensor_model(1, [](GgufBytes& f) { f.key("x", GgufType{13}).u32(0); })},
      {"unknown array element type",
       one_tensor_model(1, [](GgufBytes& f) { f.key("x", GgufType::kArray).u32(13).length(0); })},
      {"architecture given twice",
       one_tensor_model(2,
                        [](GgufBytes& f) {
                          f.key("general.architecture", GgufType::kString).text("llama");
                          f.key("general.architecture", GgufType::kString).text("qwen2");
                        })},
      {"architecture too long to keep",
       one_tensor_model(1,
                        [](GgufBytes& f) {
                          // The text is one byte over the limit and fully present in the file, so
                          // the limit is what refuses it and not missing bytes.
                          f.key("general.architecture", GgufType::kString)
                              .text(std::string(kMaxKeptTextBytes + 1, 'a'));
                        })},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    expect_not_found(details_of(file));
  }
}

// Counts and lengths that no file of this size can hold fail at once, without allocating or
// looping over them.
TEST_F(GgufDetailsTest, RefusesAbsurdCountsAndLengths) {
  constexpr std::uint64_t kHuge = UINT64_MAX;
  // Room enough for the one entry the header announces, so the length itself is at fault.
  static const std::string kPadding(64, '\0');
  // The number array claims kHuge / 2 elements of 4 bytes, which is 2^65 - 4 bytes: a size
  // multiplied out in 64 bits would wrap, so the count has to be checked without relying on that
  // product.
  const std::pair<const char*, GgufBytes> cases[] = {
      {"metadata count",
       [] {
         GgufBytes f;
         f.header(0, kHuge);
         return f;
       }()},
      {"tensor count",
       [] {
         GgufBytes f;
         f.header(kHuge, 0);
         return f;
       }()},
      {"version 1 metadata count",
       [] {
         GgufBytes f{1, false, {}};
         // Counts are 32-bit in version 1, so this is the largest one such a header can hold.
         f.header(0, 0xFFFFFFFF);
         return f;
       }()},
      {"key length",
       [] {
         GgufBytes f;
         f.header(0, 1).length(kHuge).raw(kPadding);
         return f;
       }()},
      {"kept text length",
       one_tensor_model(
           1,
           [](GgufBytes& f) { f.key("general.architecture", GgufType::kString).length(kHuge); })},
      {"skipped text length",
       one_tensor_model(1, [](GgufBytes& f) { f.key("x", GgufType::kString).length(kHuge); })},
      {"number array count",
       one_tensor_model(
           1, [](GgufBytes& f) { f.key("x", GgufType::kArray).u32(4).length(kHuge / 2); })},
      {"text array count",
       one_tensor_model(1,
                        [](GgufBytes& f) { f.key("x", GgufType::kArray).u32(8).length(kHuge); })},
      {"nested array count",
       one_tensor_model(1,
                        [](GgufBytes& f) {
                          // The outer array has one element, itself an array, and only that inner
                          // array has the absurd count. The check must therefore apply at each
                          // level and not just to the outermost array.
                          f.key("x", GgufType::kArray).u32(9).length(1).u32(9).length(kHuge);
                        })},
      {"tensor name length",
       [] {
         GgufBytes f;
         f.header(1, 0).length(kHuge).raw(kPadding);
         return f;
       }()},
      {"tensor dimension count",
       [] {
         GgufBytes f;
         f.header(1, 0).text("w").u32(0xFFFFFFFF).raw(kPadding);
         return f;
       }()},
      {"tensor elements overflow",
       [] {
         GgufBytes f;
         // 2^32 x 2^32 is 2^64, which wraps to 0 in 64 bits; unnoticed, the tensor would pass for
         // an empty one.
         f.header(1, 0).tensor("w", {1ull << 32, 1ull << 32});
         return f;
       }()},
      {"parameter sum overflow",
       [] {
         GgufBytes f;
         // Each tensor's 2^63 elements fit in 64 bits, but their sum is 2^64 and wraps to 0, so
         // the addition across tensors needs its own check.
         f.header(2, 0).tensor("a", {1ull << 63}).tensor("b", {1ull << 63});
         return f;
       }()},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    expect_not_found(details_of(file));
  }
}

TEST_F(GgufDetailsTest, CountsTensorsWithAnEmptyDimensionAsNothing) {
  GgufBytes file;
  // The first two extents alone multiply to 2^80, past 64 bits, but the zero after them makes the
  // tensor empty, so it must count as 0 and not be refused as an overflow. A tensor without
  // dimensions is a scalar of one element, which gives the total of 1.
  file.header(2, 0).tensor("empty", {1ull << 40, 1ull << 40, 0}).tensor("scalar", {});
  Result<GgufContents> contents = read_gguf(write(file), {});
  ASSERT_TRUE(contents.ok()) << contents.error().message();
  EXPECT_EQ(contents->parameter_count, 1u);
}

TEST_F(GgufDetailsTest, ReadsNestedArraysToTheDepthLimit) {
  // The kArray value is the first level and each turn of the loop adds one more, an array of one
  // array. The innermost holds the single number 5. For a depth of 3 the loop runs twice; for a
  // depth of 1 it does not run.
  auto nested = [](int depth) {
    return one_tensor_model(1, [depth](GgufBytes& f) {
      f.key("x", GgufType::kArray);
      for (int level = 1; level < depth; ++level) f.u32(9).length(1);
      f.u32(4).length(1).u32(5);
    });
  };
  // The limit is inclusive: exactly kMaxArrayDepth levels are read and one more makes the whole
  // file unreadable.
  EXPECT_TRUE(details_of(nested(kMaxArrayDepth)).ok());
  expect_not_found(details_of(nested(kMaxArrayDepth + 1)));
}

TEST_F(GgufDetailsTest, NamesTheFamilyOnlyFromAnArchitectureText) {
  // A missing, ill-typed or malformed architecture leaves the file readable and the family
  // "unknown". An empty text is still a text, so the family is then empty and not "unknown".
  const std::pair<const char*, GgufBytes> cases[] = {
      {"llama", one_tensor_model(1,
                                 [](GgufBytes& f) {
                                   f.key("general.architecture", GgufType::kString).text("llama");
                                 })},
      {"unknown", one_tensor_model(0, [](GgufBytes&) {})},
      {"unknown",
       one_tensor_model(
           1, [](GgufBytes& f) { f.key("general.architecture", GgufType::kUint32).u32(1); })},
      {"unknown",
       one_tensor_model(
           1,
           [](GgufBytes& f) {
             f.key("general.architecture", GgufType::kArray).u32(8).length(1).text("llama");
           })},
      {"unknown", one_tensor_model(1,
                                   [](GgufBytes& f) {
                                     // The byte 0xFF never occurs in UTF-8, so this is not valid
                                     // text. The literal is split because a hex escape takes in
                                     // all hex digits after it, and the "a" of "ama" is one.
                                     f.key("general.architecture", GgufType::kString)
                                         .text(
                                             "ll\xFF"
                                             "ama");
                                   })},
      {"", one_tensor_model(
               1, [](GgufBytes& f) { f.key("general.architecture", GgufType::kString).text(""); })},
  };
  for (const auto& [family, file] : cases) {
    SCOPED_TRACE(family);
    Result<GgufDetails> details = details_of(file);
    ASSERT_TRUE(details.ok()) << details.error().message();
    EXPECT_EQ(details->family, family);
    EXPECT_EQ(details->format, "gguf");
    EXPECT_EQ(details->parameter_size, "10");
    EXPECT_EQ(details->quantization_level, "unknown");
  }
}

TEST_F(GgufDetailsTest, NamesTheQuantizationOfAnyNonNegativeInteger) {
  // `width` must be the size of `type` in bytes, since the tensor follows the value directly and a
  // wrong width would shift all that comes after it.
  auto with_file_type = [](GgufType type, std::uint64_t bits, int width) {
    return one_tensor_model(
        1, [=](GgufBytes& f) { f.key("general.file_type", type).number(bits, width); });
  };
  // The width and sign of the integer type do not matter, only its value. UINT64_MAX has to stay
  // unsigned: taken as a signed 64-bit number it would be -1, and negative numbers are rejected,
  // not "unknown".
  const std::pair<const char*, GgufBytes> cases[] = {
      {"Q4_K_M", with_file_type(GgufType::kUint32, 15, 4)},
      {"Q6_K", with_file_type(GgufType::kUint8, 18, 1)},
      {"F16", with_file_type(GgufType::kInt32, 1, 4)},
      {"Q8_0", with_file_type(GgufType::kInt64, 7, 8)},
      {"unknown", with_file_type(GgufType::kUint16, 19, 2)},
      {"unknown", with_file_type(GgufType::kUint64, UINT64_MAX, 8)},
      {"unknown", one_tensor_model(0, [](GgufBytes&) {})},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    Result<GgufDetails> details = details_of(file);
    ASSERT_TRUE(details.ok()) << details.error().message();
    EXPECT_EQ(details->quantization_level, name);
  }
}

TEST_F(GgufDetailsTest, RejectsAFileTypeThatIsNotANonNegativeInteger) {
  auto with_file_type = [](auto add_value) {
    return one_tensor_model(1, [=](GgufBytes& f) { add_value(f); });
  };
  const std::pair<const char*, GgufBytes> cases[] = {
      {"negative int32", with_file_type([](GgufBytes& f) {
         // As an int32 these bits are -1; read as unsigned they would pass for a large, merely
         // unknown file type.
         f.key("general.file_type", GgufType::kInt32).u32(0xFFFFFFFF);
       })},
      {"negative int8", with_file_type([](GgufBytes& f) {
         f.key("general.file_type", GgufType::kInt8).number(0x80, 1);
       })},
      {"float", with_file_type([](GgufBytes& f) {
         f.key("general.file_type", GgufType::kFloat32).u32(0x41700000);  // 15.0f
       })},
      {"bool", with_file_type(
                   [](GgufBytes& f) { f.key("general.file_type", GgufType::kBool).number(1, 1); })},
      {"text", with_file_type(
                   [](GgufBytes& f) { f.key("general.file_type", GgufType::kString).text("15"); })},
      {"array", with_file_type([](GgufBytes& f) {
         // One element of value 15 is still an array: it is not unwrapped to the number it holds.
         f.key("general.file_type", GgufType::kArray).u32(4).length(1).u32(15);
       })},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    Result<GgufDetails> details = details_of(file);
    ASSERT_FALSE(details.ok());
    EXPECT_EQ(details.error().message(), kInvalidFileType);
    // Here the rest of the file is readable and only this value is ill-typed, so the error rejects
    // the command, unlike the not-found error of an unreadable file.
    EXPECT_TRUE(details.error().rejects_command());
  }
}

TEST_F(GgufDetailsTest, KeepsTypedValuesInEitherByteOrder) {
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big" : "little");
    GgufBytes file{3, big_endian, {}};
    file.header(0, 5);
    // As an int16, 0xFFFE is -2. Small signed integers are widened to int64 with their sign, so
    // the test expects -2 and not 65534.
    file.key("i16", GgufType::kInt16).number(0xFFFE, 2);
    file.key("f32", GgufType::kFloat32).u32(0x3FC00000);          // 1.5f
    file.key("f64", GgufType::kFloat64).u64(0xC004000000000000);  // -2.5
    file.key("list", GgufType::kArray).u32(8).length(2).text("a").text("bc");
    file.key("layers", GgufType::kArray).u32(5).length(2).u32(7).u32(0xFFFFFFFF);
    static constexpr std::string_view kKeys[] = {"i16", "f32", "f64", "list", "layers"};
    Result<GgufContents> contents = read_gguf(write(file), kKeys);
    ASSERT_TRUE(contents.ok()) << contents.error().message();
    EXPECT_EQ(std::get<std::int64_t>(contents->values.at("i16").value), -2);
    EXPECT_EQ(std::get<double>(contents->values.at("f32").value), 1.5);
    EXPECT_EQ(std::get<double>(contents->values.at("f64").value), -2.5);
    // An array of texts keeps its element type and count, but its texts are skipped and the list
    // of elements stays empty.
    EXPECT_EQ(std::get<GgufArray>(contents->values.at("list").value),
              (GgufArray{GgufType::kString, 2, {}}));
    // Elements of a number array are kept as unsigned bit patterns: the int32 -1 appears as
    // 0xFFFFFFFF, unlike a single value, which carries its sign. Whoever reads the elements must
    // apply the element type.
    EXPECT_EQ(std::get<GgufArray>(contents->values.at("layers").value),
              (GgufArray{GgufType::kInt32, 2, {7, 0xFFFFFFFF}}));
    EXPECT_EQ(contents->parameter_count, 0u);
  }
}

}  // namespace
}  // namespace karvelo::models
