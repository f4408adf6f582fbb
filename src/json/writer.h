// The compact JSON writer: no whitespace between tokens, object keys in the order they are
// written (a declared record's in declaration order), texts as JSON strings with only the
// quotation mark, the backslash and control characters escaped and everything else, non-ASCII
// included, written as UTF-8. Invalid UTF-8 in a text is repaired (U+FFFD) as it enters, so the
// output is always valid UTF-8. A writer belongs to one thread.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/declared_form.h"
#include "json/value.h"

namespace karvelo::json {

class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The key of the next member of the object being written.
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& boolean(bool value);
  Writer& null();
  template <std::integral T>
  requires(!std::same_as<T, bool>) Writer& integer(T value) {
    separate();
    append_integer(
        static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(value));
    return *this;
  }
  // The shortest text that reads back as the same value ("0.1", "1.0", "1e+21"); NaN and the
  // infinities, which JSON cannot express, are written as null.
  Writer& floating(double value);
  Writer& floating(float value);
  // A kept value as it came: numbers with their literal text, members in their order.
  Writer& value(const JsonValue& value);

  const std::string& text() const& { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void separate();
  void append_integer(long long value);
  void append_integer(unsigned long long value);
  template <class F>
  Writer& append_floating(F value);
  void append_string(std::string_view text);

  std::string out_;
  bool needs_comma_ = false;
};

template <class T>
void write(Writer& w, const T& value);

namespace detail {

template <class T>
inline constexpr bool kIsWrittenVector = false;
template <class T>
inline constexpr bool kIsWrittenVector<std::vector<T>> = true;

template <class T>
concept CustomWrite = requires(Writer& w, const T& value) {
  json_write(w, value);
};

template <class R, std::size_t... I>
void write_fields(Writer& w, const R& record, std::index_sequence<I...>) {
  static constexpr auto kRecord = json_record(For<R>{});
  ((w.key(std::get<I>(kRecord.fields).key), write(w, record.*(std::get<I>(kRecord.fields).member))),
   ...);
}

}  // namespace detail

// Writes a value of any type that json::read<T> reads: a declared record as an object of its
// declared keys in declaration order (an empty optional as null; kept undeclared entries are
// not written), an enum of named values as its name, a list as an array.
template <class T>
void write(Writer& w, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.integer(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.floating(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    w.string(value);
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    w.value(value);
  } else if constexpr (kIsOptional<T>) {
    if (value) {
      write(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (detail::kIsWrittenVector<T>) {
    w.begin_array();
    for (const auto& element : value) write(w, element);
    w.end_array();
  } else if constexpr (DeclaredRecord<T>) {
    w.begin_object();
    detail::write_fields(w, value,
                         std::make_index_sequence<decltype(json_record(For<T>{}))::kSize>{});
    w.end_object();
  } else if constexpr (DeclaredEnum<T>) {
    static constexpr auto kDecl = json_enum(For<T>{});
    for (const auto& v : kDecl.variants) {
      if (v.value == value) {
        w.string(v.name);
        return;
      }
    }
    w.null();
  } else if constexpr (detail::CustomWrite<T>) {
    json_write(w, value);
  } else {
    static_assert(sizeof(T) == 0, "no JSON writer for this type");
  }
}

// The compact JSON text of a value.
template <class T>
std::string to_json(const T& value) {
  Writer w;
  write(w, value);
  return std::move(w).take();
}

}  // namespace karvelo::json
