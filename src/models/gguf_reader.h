// Our reader of GGUF model files (versions 1 to 3, either byte order): the header, the metadata
// and the tensor table, never the tensor data. It keeps the values of the metadata keys its
// caller names and passes over the others, checking each against the file's length, so that a
// corrupt count or length fails the read instead of allocating or reading beyond the file.
// Pure functions of the file; safe to call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/error.h"

namespace karvelo::models {

// The value types of GGUF metadata, numbered as in the file.
enum class GgufType : std::uint32_t {
  kUint8 = 0,
  kInt8 = 1,
  kUint16 = 2,
  kInt16 = 3,
  kUint32 = 4,
  kInt32 = 5,
  kFloat32 = 6,
  kBool = 7,
  kString = 8,
  kArray = 9,
  kUint64 = 10,
  kInt64 = 11,
  kFloat64 = 12,
};

enum class GgufByteOrder { kLittleEndian, kBigEndian };

// The most elements of an integer or bool array the reader keeps.
inline constexpr std::uint64_t kMaxKeptArrayValues = 1024;

// An array value, kept as its element type and length. The elements of an integer or bool
// array of at most kMaxKeptArrayValues are kept too, each as the unsigned number of its bits
// (an int32 -1 is 0xFFFFFFFF); other elements are passed over.
struct GgufArray {
  GgufType element_type;
  std::uint64_t count;
  std::vector<std::uint64_t> values;
  bool operator==(const GgufArray&) const = default;
};

// A kept metadata value. The unsigned types hold std::uint64_t, the signed ones std::int64_t,
// the floating-point ones double, kBool bool, kString the text's bytes as stored (not checked
// as UTF-8) and kArray GgufArray.
struct GgufValue {
  GgufType type;
  std::variant<std::uint64_t, std::int64_t, double, bool, std::string, GgufArray> value;
};

struct GgufContents {
  std::uint64_t file_size = 0;  // the file's length when it was opened
  std::uint32_t version = 0;
  GgufByteOrder byte_order = GgufByteOrder::kLittleEndian;
  std::uint64_t tensor_count = 0;
  std::uint64_t metadata_count = 0;
  // Sum over all tensors of the product of their dimensions.
  std::uint64_t parameter_count = 0;
  // The values of the asked-for keys that the file holds.
  std::map<std::string, GgufValue, std::less<>> values;
  // The tensor data as ggml lays it out from the table: the data section begins at
  // `data_offset` (the table's end padded to "general.alignment", 32 when absent), and the
  // tensor `last_tensor` ends furthest into the file, at `data_end` (data_offset without
  // tensors). When the table says something that ggml's reader refuses, so that no layout
  // follows (an alignment that is no power of two or not a 32-bit number, a tensor name of 64
  // bytes or more, more than four dimensions, a type ggml does not know, a row that is no whole
  // number of blocks, a size that 64 bits cannot count), `layout_fault` says what.
  std::uint64_t data_offset = 0;
  std::uint64_t data_end = 0;
  std::string last_tensor;
  std::optional<std::string> layout_fault;
};

// The longest text value the reader keeps; a longer one among the asked-for keys is refused.
inline constexpr std::uint64_t kMaxKeptTextBytes = 64 * 1024;
// Arrays nested deeper than this are refused.
inline constexpr int kMaxArrayDepth = 16;

// Reads the GGUF file at `path`, keeping the values of the metadata keys in `keys`; or the file
// open at `descriptor` (borrowed: it stays open), which must be a regular file.
// The file is little-endian when it begins with "GGUF" and big-endian when it begins with
// "FUGG" (the magic number written in the other byte order). Fails with a text that says why
// when the file cannot be opened or read, has another magic or a version other than 1 to 3,
// holds a value type it does not know, arrays nested too deep, an asked-for key twice or an
// asked-for text longer than kMaxKeptTextBytes, is cut short anywhere before the end of its
// tensor table, or has counts whose sums overflow 64 bits.
Result<GgufContents> read_gguf(const std::filesystem::path& path,
                               std::span<const std::string_view> keys);
Result<GgufContents> read_gguf(int descriptor, std::span<const std::string_view> keys);

}  // namespace karvelo::models
