// Reading typed values from a Source: json::read<T> for strings, booleans, integers, floats,
// std::optional, std::vector, JsonValue, declared records (json_record), enums of named values
// (json_enum) and types with a json_read(json::For<T>, Source&) of their own. Every reader
// consumes exactly one value and refuses with the reader's words (json/source.h). Stateless;
// each call works on its own source.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "json/declared_form.h"
#include "json/source.h"
#include "json/value.h"
#include "json/value_reader.h"

namespace karvelo::json {

template <class T>
T read(Source& src);

// The names by which refusals call the number types.
template <class T>
inline constexpr std::string_view kTypeName = "a number";
template <>
inline constexpr std::string_view kTypeName<std::uint8_t> = "u8";
template <>
inline constexpr std::string_view kTypeName<std::uint16_t> = "u16";
template <>
inline constexpr std::string_view kTypeName<std::uint32_t> = "u32";
template <>
inline constexpr std::string_view kTypeName<std::uint64_t> = "u64";
template <>
inline constexpr std::string_view kTypeName<std::int8_t> = "i8";
template <>
inline constexpr std::string_view kTypeName<std::int16_t> = "i16";
template <>
inline constexpr std::string_view kTypeName<std::int32_t> = "i32";
template <>
inline constexpr std::string_view kTypeName<std::int64_t> = "i64";
template <>
inline constexpr std::string_view kTypeName<float> = "f32";
template <>
inline constexpr std::string_view kTypeName<double> = "f64";

template <class T>
inline constexpr std::string_view kNonzeroName = "a nonzero number";
template <>
inline constexpr std::string_view kNonzeroName<std::uint16_t> = "a nonzero u16";
template <>
inline constexpr std::string_view kNonzeroName<std::uint32_t> = "a nonzero u32";
template <>
inline constexpr std::string_view kNonzeroName<std::uint64_t> = "a nonzero u64";

// An integer written without fraction or exponent, within T's range. From text, a float is an
// invalid type and an integer out of range an invalid value; from a JsonValue both are
// "invalid number".
template <std::integral T>
T read_integer(Source& src, std::string_view expected = kTypeName<T>) {
  if (src.peek() != Kind::kNumber) src.fail_type(expected);
  const Number number = src.read_number();
  T value{};
  const NumberFault fault = to_integer(number, value);
  if (fault != NumberFault::kNone) src.refuse_number(number, expected, fault);
  return value;
}

// Any number, integers included, as the nearest value of T; beyond T's range it is refused.
template <std::floating_point T>
T read_floating(Source& src) {
  if (src.peek() != Kind::kNumber) src.fail_type(kTypeName<T>);
  const Number number = src.read_number();
  T value{};
  const NumberFault fault = to_floating(number, value);
  if (fault != NumberFault::kNone) src.refuse_number(number, kTypeName<T>, fault);
  return value;
}

// Any number, integers included, as the nearest float; beyond float's range it is the infinity
// of its sign (for values that are only held, where any number the text can carry is good).
float read_nearest_float(Source& src);

// An unsigned integer other than 0: "invalid value: integer `0`, expected a nonzero u32".
template <std::unsigned_integral T>
T read_nonzero(Source& src) {
  const T value = read_integer<T>(src, kNonzeroName<T>);
  if (value == 0) {
    std::string text = "invalid value: integer `0`, expected ";
    text += kNonzeroName<T>;
    src.fail(std::move(text));
  }
  return value;
}

// Any JSON value, kept as it came (counts its depth like records and lists).
JsonValue read_json_value(Source& src);

// A choice between forms that only the value tells apart: the value is taken whole, then read
// as each alternative in order; the first that reads wins. When none does: "data did not match
// any variant of untagged enum <name>".
template <class... Alternatives>
std::variant<Alternatives...> read_untagged(Source& src, std::string_view name) {
  const int depth = src.depth();
  const JsonValue value = read_json_value(src);
  std::optional<std::variant<Alternatives...>> result;
  auto attempt = [&]<class A>(std::type_identity<A>) {
    if (result) return;
    try {
      ValueReader alternative(value, depth);
      result.emplace(std::in_place_type<A>, read<A>(alternative));
    } catch (const Error&) {
      // This form does not fit; the next one is tried.
    }
  };
  (attempt(std::type_identity<Alternatives>{}), ...);
  if (!result) {
    std::string text = "data did not match any variant of untagged enum ";
    text += name;
    src.fail(std::move(text));
  }
  return std::move(*result);
}

namespace detail {

[[noreturn]] void fail_unknown_variant(Source& src, std::string_view found,
                                       std::span<const std::string_view> names);
[[noreturn]] void fail_not_single_member(Source& src);
[[noreturn]] void fail_duplicate(Source& src, std::string_view key);
[[noreturn]] void fail_missing(Source& src, std::string_view key);
[[noreturn]] void fail_short_array(Source& src, std::size_t count, std::string_view record,
                                   std::size_t size);
[[noreturn]] void fail_kind(Source& src, std::string_view prefix, std::string_view name);

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

template <class T>
concept CustomRead = requires(Source& src) {
  { json_read(For<T>{}, src) } -> std::same_as<T>;
};

template <DeclaredEnum E>
E read_enum(Source& src) {
  static constexpr auto kDecl = json_enum(For<E>{});
  static constexpr auto kNames = [] {
    std::array<std::string_view, kDecl.variants.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kDecl.variants[i].name;
    return names;
  }();
  auto match = [&](std::string_view text) {
    for (const auto& v : kDecl.variants) {
      if (v.name == text) return v.value;
    }
    fail_unknown_variant(src, text, kNames);
  };
  switch (src.peek()) {
    case Kind::kString:
      return match(src.read_string());
    case Kind::kObject: {
      src.begin_object();
      const auto key = src.next_variant_key();
      if (!key) fail_not_single_member(src);
      const E value = match(*key);
      if (src.peek() != Kind::kNull) src.fail_type("unit");
      src.read_null();
      if (src.next_key()) fail_not_single_member(src);
      return value;
    }
    default:
      fail_kind(src, "enum ", kDecl.name);
  }
}

// The generic reader of a declared record: the object form (keys in any order, undeclared
// keys skipped or kept, a declared key twice refused before its value is read, the first
// missing required key reported at the end) and, unless object_only, the array form (exactly
// the values in declaration order).
template <DeclaredRecord R>
struct RecordReader {
  static constexpr auto kRecord = json_record(For<R>{});
  static constexpr std::size_t kSize = decltype(kRecord)::kSize;
  using FieldReader = void (*)(Source&, R&);

  template <std::size_t I>
  static void read_field(Source& src, R& record) {
    static constexpr auto kField = std::get<I>(kRecord.fields);
    using F = std::remove_const_t<decltype(kField)>;
    auto& member = record.*(kField.member);
    if constexpr (!F::kRequired) {
      if (src.peek() == Kind::kNull) {
        src.read_null();
        member.reset();
        return;
      }
    }
    if (kField.reader != nullptr) {
      member = kField.reader(src);
    } else {
      member = json::read<typename F::Value>(src);
    }
  }

  template <std::size_t... I>
  static constexpr auto make_table(std::index_sequence<I...>) {
    struct Table {
      std::array<std::string_view, kSize> keys;
      std::array<bool, kSize> required;
      std::array<FieldReader, kSize> readers;
    };
    return Table{{std::get<I>(kRecord.fields).key...},
                 {std::remove_cvref_t<decltype(std::get<I>(kRecord.fields))>::kRequired...},
                 {&read_field<I>...}};
  }
  static constexpr auto kTable = make_table(std::make_index_sequence<kSize>{});

  static constexpr bool keys_distinct() {
    for (std::size_t i = 0; i < kSize; ++i) {
      for (std::size_t j = i + 1; j < kSize; ++j) {
        if (kTable.keys[i] == kTable.keys[j]) return false;
      }
    }
    return true;
  }
  static_assert(keys_distinct(), "a record declares each key once");

  // The declared keys grouped by length: the fields of keys of length L are
  // kByLength.fields[kByLength.start[L]] up to kByLength.start[L + 1], in declaration order.
  static constexpr std::size_t kLongestKey = [] {
    std::size_t longest = 0;
    for (std::string_view key : kTable.keys) longest = std::max(longest, key.size());
    return longest;
  }();
  static constexpr auto kByLength = [] {
    struct Groups {
      std::array<std::size_t, kLongestKey + 2> start{};
      std::array<std::size_t, kSize> fields{};
    };
    Groups g;
    std::size_t next = 0;
    for (std::size_t length = 0; length <= kLongestKey; ++length) {
      g.start[length] = next;
      for (std::size_t i = 0; i < kSize; ++i) {
        if (kTable.keys[i].size() == length) g.fields[next++] = i;
      }
    }
    g.start[kLongestKey + 1] = next;
    return g;
  }();

  // The field that a key names, or kSize: exact bytes, letter case included, compared only
  // with the declared keys of the same length. Keys usually come in declaration order, so the
  // one after the previous match is tried first.
  static std::size_t match(std::string_view key, std::size_t expected) {
    if (expected < kSize && kTable.keys[expected] == key) return expected;
    if (key.size() > kLongestKey) return kSize;
    for (std::size_t g = kByLength.start[key.size()]; g < kByLength.start[key.size() + 1]; ++g) {
      const std::size_t i = kByLength.fields[g];
      if (kTable.keys[i] == key) return i;
    }
    return kSize;
  }

  static void read_object(Source& src, R& record) {
    src.begin_object();
    std::bitset<kSize> seen;
    std::size_t expected = 0;
    while (const auto key = src.next_key()) {
      const std::size_t i = match(*key, expected);
      if (i == kSize) {
        if constexpr (kRecord.undeclared != nullptr) {
          std::string name(*key);
          (record.*kRecord.undeclared).insert_or_assign(std::move(name), read_json_value(src));
        } else {
          src.skip_value();
        }
        continue;
      }
      if (seen[i]) fail_duplicate(src, kTable.keys[i]);
      seen[i] = true;
      kTable.readers[i](src, record);
      expected = i + 1;
    }
    for (std::size_t i = 0; i < kSize; ++i) {
      if (kTable.required[i] && !seen[i]) fail_missing(src, kTable.keys[i]);
    }
  }

  static void read_array(Source& src, R& record) {
    src.begin_array();
    for (std::size_t i = 0; i < kSize; ++i) {
      if (!src.next_element()) fail_short_array(src, i, kRecord.name, kSize);
      kTable.readers[i](src, record);
    }
    src.close_array();
  }

  static R read_record(Source& src) {
    R record{};
    const Kind kind = src.peek();
    if (kind == Kind::kObject) {
      read_object(src, record);
    } else if (kind == Kind::kArray && kRecord.array_form) {
      read_array(src, record);
    } else {
      fail_kind(src, "struct ", kRecord.name);
    }
    return record;
  }
};

}  // namespace detail

// The declaration-order position of the field of record R that a decoded key names, or the
// number of R's fields for a key that R does not declare. Never fails; allocates nothing.
template <DeclaredRecord R>
std::size_t field_index(std::string_view key) {
  return detail::RecordReader<R>::match(key, detail::RecordReader<R>::kSize);
}

template <class T>
T read(Source& src) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(src.read_string());
  } else if constexpr (std::is_same_v<T, bool>) {
    return src.read_bool();
  } else if constexpr (std::is_integral_v<T>) {
    return read_integer<T>(src);
  } else if constexpr (std::is_floating_point_v<T>) {
    return read_floating<T>(src);
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return read_json_value(src);
  } else if constexpr (kIsOptional<T>) {
    if (src.peek() == Kind::kNull) {
      src.read_null();
      return std::nullopt;
    }
    return read<typename T::value_type>(src);
  } else if constexpr (detail::kIsVector<T>) {
    if (src.peek() != Kind::kArray) src.fail_type("a sequence");
    src.begin_array();
    T list;
    while (src.next_element()) list.push_back(read<typename T::value_type>(src));
    return list;
  } else if constexpr (DeclaredRecord<T>) {
    return detail::RecordReader<T>::read_record(src);
  } else if constexpr (DeclaredEnum<T>) {
    return detail::read_enum<T>(src);
  } else if constexpr (detail::CustomRead<T>) {
    return json_read(For<T>{}, src);
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type");
  }
}

}  // namespace karvelo::json
