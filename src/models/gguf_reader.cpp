// The GGUF header, metadata and tensor-table parser over a bounds-checked GgufFile; see
// gguf_reader.h. Parsing throws Error inside this file; read_gguf turns it into a Result.
#include "models/gguf_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "models/gguf_file.h"
#include "models/tensor_types.h"
#include "text/decimal.h"

namespace karvelo::models {
namespace {

// Reads a GGUF file front to back in one pass and gives the caller the asked-for metadata, the
// element total and the layout of the tensor data. Both read_gguf overloads go through read_from,
// which opens the file and runs a Parser over it once. The order of the reads matters: the magic
// sets the byte order for every later number, the version sets the width of every length, and the
// metadata may set the alignment that lay_out uses after the tensor table. Damage that stops the
// parse is thrown as Error, while a table without a usable layout is only noted through
// fault_layout, so the metadata and counts still reach the caller.
constexpr std::uint32_t kMaxKnownType = static_cast<std::uint32_t>(GgufType::kFloat64);

// ggml's own bounds on the tensor table: GGUF_KEY_GENERAL_ALIGNMENT and its default,
// GGML_MAX_NAME (a name is shorter) and GGML_MAX_DIMS.
constexpr std::string_view kAlignmentKey = "general.alignment";
constexpr std::uint64_t kDefaultAlignment = 32;
constexpr std::uint64_t kMaxTensorName = 64;
constexpr std::uint64_t kMaxDimensions = 4;

// Bytes of one value of a fixed-size type; 0 for texts and arrays.
std::uint64_t fixed_width(GgufType type) {
  // The 0 doubles as the mark of a type without a fixed size: is_integral and skip_elements both
  // test for it.
  switch (type) {
    case GgufType::kUint8:
    case GgufType::kInt8:
    case GgufType::kBool:
      return 1;
    case GgufType::kUint16:
    case GgufType::kInt16:
      return 2;
    case GgufType::kUint32:
    case GgufType::kInt32:
    case GgufType::kFloat32:
      return 4;
    case GgufType::kUint64:
    case GgufType::kInt64:
    case GgufType::kFloat64:
      return 8;
    case GgufType::kString:
    case GgufType::kArray:
      return 0;
  }
  return 0;
}

// The integer types and bool, whose array elements the reader keeps.
bool is_integral(GgufType type) {
  return type != GgufType::kFloat32 && type != GgufType::kFloat64 && fixed_width(type) != 0;
}

// Holds the state of a single pass, whose position lies in the borrowed file. parse moves the
// results out of the members, so one Parser serves one call. Both the file and the keys must
// outlive it.
class Parser {
 public:
  Parser(GgufFile& file, std::span<const std::string_view> keys) : file_(file), keys_(keys) {
    for (std::string_view key : keys_) longest_key_ = std::max(longest_key_, key.size());
    // The alignment key counts too, so that read_entry recognises it even when the caller asks
    // only for shorter keys or for none.
    longest_key_ = std::max(longest_key_, kAlignmentKey.size());
  }

  GgufContents parse() {
    GgufContents contents;
    contents.file_size = file_.size();
    read_magic();
    contents.byte_order = order_;
    version_ = static_cast<std::uint32_t>(number(4));
    // This must come before the first length(), whose width depends on the version.
    if (version_ < 1 || version_ > 3) {
      throw Error("unsupported GGUF version " + text::decimal(version_));
    }
    contents.version = version_;
    contents.tensor_count = length();
    contents.metadata_count = length();
    // A metadata entry takes at least a key length, a type and one byte of value; a tensor
    // entry at least a name length, a dimension count, a type and an offset.
    require_room(contents.metadata_count, length_width() + 4 + 1, "metadata entries");
    // This is only a first bound, since the metadata still lies in the remaining bytes; the later
    // reads find a table that is cut short. From version 2 on a tensor takes at least 24 bytes, so
    // 2400 remaining bytes admit a claim of at most 100 tensors.
    require_room(contents.tensor_count, length_width() + 4 + 4 + 8, "tensors");
    for (std::uint64_t i = 0; i < contents.metadata_count; ++i) read_entry(contents.values);
    for (std::uint64_t i = 0; i < contents.tensor_count; ++i) {
      if (__builtin_add_overflow(contents.parameter_count, read_tensor_elements(),
                                 &contents.parameter_count)) {
        throw Error("the tensors hold more elements than 64 bits can count");
      }
    }
    lay_out(contents);
    return contents;
  }

 private:
  void read_magic() {
    char magic[4];
    file_.read(magic, sizeof magic);
    if (std::memcmp(magic, "GGUF", 4) == 0) {
      order_ = GgufByteOrder::kLittleEndian;
    } else if (std::memcmp(magic, "FUGG", 4) == 0) {
      order_ = GgufByteOrder::kBigEndian;
    } else {
      throw Error("not a GGUF file");
    }
  }

  // An unsigned number of `width` bytes in the file's byte order.
  std::uint64_t number(std::size_t width) {
    // The buffer limits `width` to 8.
    unsigned char bytes[8];
    file_.read(bytes, width);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // The first byte is the lowest in a little-endian file and the highest in a big-endian one:
      // the bytes 12 34 (hex) give 0x3412 or 0x1234.
      const std::size_t place = order_ == GgufByteOrder::kLittleEndian ? i : width - 1 - i;
      value |= static_cast<std::uint64_t>(bytes[i]) << (8 * place);
    }
    return value;
  }

  // Lengths and counts are 32-bit in version 1 and 64-bit since.
  std::uint64_t length_width() const { return version_ == 1 ? 4 : 8; }
  std::uint64_t length() { return number(length_width()); }

  // Fails fast when `count` items of at least `least_bytes` each cannot fit in what is left.
  void require_room(std::uint64_t count, std::uint64_t least_bytes, const char* what) {
    // Dividing the remaining bytes avoids a product that could overflow for a huge count. With 100
    // bytes left and 13 per item the quotient is 7, so a claim of 8 items, at least 104 bytes, is
    // refused.
    if (count > file_.remaining() / least_bytes) {
      throw Error("GGUF file claims " + text::decimal(count) + " " + what + " at offset " +
                  text::decimal(file_.offset()) + ", more than its " +
                  text::decimal(file_.remaining()) + " remaining bytes can hold");
    }
  }

  GgufType value_type() {
    // Taken before the read, so that the error points at the type itself and not at the byte after
    // it.
    const std::uint64_t offset = file_.offset();
    const auto raw = static_cast<std::uint32_t>(number(4));
    // The type numbers run from 0 to 12 without a gap, so this one comparison makes the cast below
    // yield a named enumerator.
    if (raw > kMaxKnownType) {
      throw Error("unknown GGUF value type " + text::decimal(raw) + " at offset " +
                  text::decimal(offset));
    }
    return static_cast<GgufType>(raw);
  }

  void read_entry(std::map<std::string, GgufValue, std::less<>>& values) {
    const std::uint64_t key_length = length();
    std::string key;
    // A key longer than the longest wanted one cannot match, so it is passed over unread. This
    // also keeps a corrupt key length from sizing the string.
    if (key_length <= longest_key_) {
      key.resize(static_cast<std::size_t>(key_length));
      file_.read(key.data(), key.size());
    } else {
      file_.skip(key_length);
    }
    const bool read = key_length <= longest_key_;
    const bool kept = read && std::find(keys_.begin(), keys_.end(), key) != keys_.end();
    const bool alignment = read && key == kAlignmentKey;
    const GgufType type = value_type();
    if (alignment && type != GgufType::kUint32) {
      fault_layout(std::string(kAlignmentKey) + " is not a 32-bit unsigned number");
    }
    // The alignment is read even when the caller did not ask for it, because lay_out needs it. An
    // alignment of the wrong type is still kept if it was asked for, and otherwise skipped so that
    // the next entry begins in the right place.
    if (!kept && !(alignment && type == GgufType::kUint32)) {
      skip_value(type, 0);
      return;
    }
    if (kept && values.contains(key)) throw Error("GGUF metadata key " + key + " is given twice");
    GgufValue value = keep_value(type);
    if (alignment && type == GgufType::kUint32) {
      alignment_ = std::get<std::uint64_t>(value.value);
      // A power of 2 shares no bit with the number below it: 32 & 31 is 0, while 48 & 47 is 32.
      // Zero would pass that test and is refused by itself.
      if (alignment_ == 0 || (alignment_ & (alignment_ - 1)) != 0) {
        fault_layout(std::string(kAlignmentKey) + " " + text::decimal(alignment_) +
                     " is not a power of 2");
      }
    }
    if (kept) values.emplace(std::move(key), std::move(value));
  }

  // Keeps the first reason the tensor data has no layout.
  void fault_layout(std::string reason) {
    // Parsing goes on after a fault, and later ones are dropped, so the caller sees the earliest
    // cause.
    if (!layout_fault_) layout_fault_ = std::move(reason);
  }

  // Where the data section begins and the tensor that ends furthest into the file.
  void lay_out(GgufContents& contents) {
    contents.layout_fault = std::move(layout_fault_);
    // This return must stay ahead of the division below: an alignment of 0 is stored in alignment_
    // as well as noted as a fault.
    if (contents.layout_fault) return;
    const std::uint64_t table_end = file_.offset();
    std::uint64_t start = table_end;
    // Pads up to the next multiple of the alignment: a table ending at 1000 with alignment 32 is 8
    // past a multiple, so 24 is added and the data begins at 1024. An end already on a multiple
    // stays, as does that of a file without tensors.
    if (contents.tensor_count > 0 && table_end % alignment_ != 0 &&
        __builtin_add_overflow(table_end, alignment_ - table_end % alignment_, &start)) {
      contents.layout_fault = "the tensor data begins beyond what 64 bits can count";
      return;
    }
    contents.data_offset = start;
    // The furthest end was counted from the start of the data section; adding `start` makes it an
    // offset in the file.
    if (__builtin_add_overflow(start, furthest_end_, &contents.data_end)) {
      contents.layout_fault =
          "tensor '" + furthest_tensor_ + "' ends beyond what 64 bits can count";
      return;
    }
    contents.last_tensor = std::move(furthest_tensor_);
  }

  // The bytes of a tensor's data, as ggml counts them, or nothing (its fault kept).
  std::optional<std::uint64_t> tensor_bytes(const std::string& name,
                                            const std::vector<std::uint64_t>& extents,
                                            std::uint32_t type) {
    // Sizes count whole blocks per row, the first extent being the row length. With blocks of 32
    // elements in 18 bytes, extents 64 and 3 give 2 blocks or 36 bytes a row, and 108 bytes in
    // all.
    const auto block = tensor_block(type);
    if (!block) {
      fault_layout("tensor '" + name + "' has the unknown type " + text::decimal(type));
      return std::nullopt;
    }
    std::uint64_t rows = 1;
    bool overflow = false;
    for (std::size_t d = 0; d < extents.size(); ++d) {
      // One zero extent empties the tensor, whatever overflow the extents before it caused.
      if (extents[d] == 0) return 0;
      overflow = overflow || extents[d] > static_cast<std::uint64_t>(INT64_MAX) ||
                 (d > 0 && __builtin_mul_overflow(rows, extents[d], &rows));
    }
    // A tensor without dimensions is a single element.
    const std::uint64_t row = extents.empty() ? 1 : extents[0];
    if (row % block->elements != 0) {
      fault_layout("tensor '" + name + "' has rows of " + text::decimal(row) +
                   " elements, not a whole number of blocks of " + text::decimal(block->elements));
      return std::nullopt;
    }
    std::uint64_t bytes = 0;
    if (overflow || __builtin_mul_overflow(row / block->elements, block->bytes, &bytes) ||
        __builtin_mul_overflow(bytes, rows, &bytes)) {
      fault_layout("tensor '" + name + "' holds more bytes than 64 bits can count");
      return std::nullopt;
    }
    return bytes;
  }

  GgufValue keep_value(GgufType type) {
    const std::uint64_t width = fixed_width(type);
    switch (type) {
      case GgufType::kUint8:
      case GgufType::kUint16:
      case GgufType::kUint32:
      case GgufType::kUint64:
        return {type, number(width)};
      case GgufType::kInt8:
      case GgufType::kInt16:
      case GgufType::kInt32:
      case GgufType::kInt64: {
        // Sign-extend from the value's width.
        const int spare = static_cast<int>(64 - 8 * width);
        // The shift moves the value's sign bit to bit 63, and the signed shift back copies it
        // down. An int8 of 0xFF has 56 spare bits and comes out as -1; an int64 has none and stays
        // as it is.
        return {type, static_cast<std::int64_t>(number(width) << spare) >> spare};
      }
      case GgufType::kFloat32:
        return {type, static_cast<double>(
                          std::bit_cast<float>(static_cast<std::uint32_t>(number(width))))};
      case GgufType::kFloat64:
        return {type, std::bit_cast<double>(number(width))};
      case GgufType::kBool:
        return {type, number(width) != 0};
      case GgufType::kString: {
        const std::uint64_t text_length = length();
        // Checked before the string is allocated, so a corrupt length cannot ask for a huge block
        // of memory.
        if (text_length > kMaxKeptTextBytes) {
          throw Error("GGUF text of " + text::decimal(text_length) + " bytes is too long to keep");
        }
        std::string text(static_cast<std::size_t>(text_length), '\0');
        file_.read(text.data(), text.size());
        return {type, std::move(text)};
      }
      case GgufType::kArray: {
        const GgufType element_type = value_type();
        const std::uint64_t count = length();
        GgufArray array{element_type, count, {}};
        // Other arrays, and longer ones, keep their count but leave `values` empty, so `count` may
        // differ from the number of values held.
        if (is_integral(element_type) && count <= kMaxKeptArrayValues) {
          const std::uint64_t element_width = fixed_width(element_type);
          for (std::uint64_t i = 0; i < count; ++i) array.values.push_back(number(element_width));
        } else {
          // Depth 1 because these elements lie in one array, the same depth that skip_value
          // reaches for an outermost array.
          skip_elements(element_type, count, 1);
        }
        return {type, std::move(array)};
      }
    }
    throw Error("unknown GGUF value type");
  }

  // Passes over one value; `depth` is the number of arrays it lies in.
  void skip_value(GgufType type, int depth) {
    if (type == GgufType::kString) {
      file_.skip(length());
    } else if (type == GgufType::kArray) {
      const GgufType element_type = value_type();
      skip_elements(element_type, length(), depth + 1);
    } else {
      file_.skip(fixed_width(type));
    }
  }

  // Passes over the `count` elements of an array at nesting `depth`.
  void skip_elements(GgufType type, std::uint64_t count, int depth) {
    // Stops the recursion between skip_value and skip_elements before a crafted or corrupt file
    // exhausts the stack: 16 nested arrays pass and a 17th is refused.
    if (depth > kMaxArrayDepth) {
      throw Error("GGUF arrays nested deeper than " + text::decimal(kMaxArrayDepth));
    }
    if (const std::uint64_t width = fixed_width(type); width != 0) {
      std::uint64_t bytes;
      // A wrapped product could look small: 2^61 elements of 8 bytes wrap to 0. The largest value
      // instead asks for more than the file can hold.
      if (__builtin_mul_overflow(count, width, &bytes)) bytes = UINT64_MAX;
      file_.skip(bytes);
      return;
    }
    // A text takes at least its length; a nested array at least its type and length.
    const std::uint64_t least = length_width() + (type == GgufType::kArray ? 4 : 0);
    require_room(count, least, "array elements");
    for (std::uint64_t i = 0; i < count; ++i) skip_value(type, depth);
  }

  // Reads one tensor description, noting where its data ends, and answers its element count.
  std::uint64_t read_tensor_elements() {
    const std::uint64_t name_length = length();
    std::string name;
    if (name_length < kMaxTensorName) {
      name.resize(static_cast<std::size_t>(name_length));
      file_.read(name.data(), name.size());
    } else {
      // The name stays empty here, but the position moves past it so that the rest of the entry
      // can be read.
      file_.skip(name_length);
      fault_layout("a tensor name of " + text::decimal(name_length) + " bytes, longer than " +
                   text::decimal(kMaxTensorName - 1));
    }
    const std::uint64_t dimensions = number(4);
    const std::uint64_t dimension_width = length_width();
    // Checks for all the extents at once, before the loop starts on a corrupt count. A 32-bit
    // count times at most 8 cannot overflow here.
    file_.require(dimensions * dimension_width);
    if (dimensions > kMaxDimensions) {
      fault_layout("tensor '" + name + "' has " + text::decimal(dimensions) + " dimensions");
    }
    std::uint64_t elements = 1;
    bool overflow = false;
    bool empty = false;
    std::vector<std::uint64_t> extents;
    for (std::uint64_t d = 0; d < dimensions; ++d) {
      const std::uint64_t extent = number(dimension_width);
      // Extents past the fourth are still read, to reach the type that follows, and still count as
      // elements, but tensor_bytes is not given them.
      if (d < kMaxDimensions) extents.push_back(extent);
      empty = empty || extent == 0;
      // The multiplication stands first so that it runs even after an earlier overflow; the other
      // order would skip it.
      overflow = __builtin_mul_overflow(elements, extent, &elements) || overflow;
    }
    const auto type = static_cast<std::uint32_t>(number(4));
    const std::uint64_t offset = number(8);
    // Once a fault is noted no layout will be given, so only the element count still matters.
    if (!layout_fault_) {
      const auto bytes = tensor_bytes(name, extents, type);
      std::uint64_t end = 0;
      // The offset is relative to the data section, whose start is known only after the whole
      // table is read.
      if (bytes && __builtin_add_overflow(offset, *bytes, &end)) {
        fault_layout("tensor '" + name + "' ends beyond what 64 bits can count");
      } else if (bytes && (end > furthest_end_ || furthest_tensor_.empty())) {
        furthest_end_ = end;
        furthest_tensor_ = name;
      }
    }
    // Tested before the overflow: extents 2^40, 2^40 and 0 overflow on the way but hold no
    // elements, so they are no error.
    if (empty) return 0;
    if (overflow) throw Error("a GGUF tensor holds more elements than 64 bits can count");
    return elements;
  }

  GgufFile& file_;
  std::span<const std::string_view> keys_;
  std::size_t longest_key_ = 0;
  GgufByteOrder order_ = GgufByteOrder::kLittleEndian;
  std::uint32_t version_ = 0;
  // Stays at the default when the metadata does not set it.
  std::uint64_t alignment_ = kDefaultAlignment;
  // Empty as long as a layout can still be given.
  std::optional<std::string> layout_fault_;
  std::uint64_t furthest_end_ = 0;  // from the data section's start
  std::string furthest_tensor_;
};

// `Source` is a path or an open descriptor, whichever GgufFile is built from; `what` names the
// file in the out-of-memory text.
template <class Source>
Result<GgufContents> read_from(const Source& source, std::span<const std::string_view> keys,
                               const std::string& what) {
  try {
    // Built inside the try, so that an Error thrown while opening also becomes a failed Result.
    GgufFile file(source);
    return Parser(file, keys).parse();
  } catch (const Error& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return Error("out of memory while reading " + what);
  }
}

}  // namespace

Result<GgufContents> read_gguf(const std::filesystem::path& path,
                               std::span<const std::string_view> keys) {
  return read_from(path, keys, path.string());
}

Result<GgufContents> read_gguf(int descriptor, std::span<const std::string_view> keys) {
  // A descriptor carries no path, so the text names the file in general words.
  return read_from(descriptor, keys, "the model file");
}

}  // namespace karvelo::models
