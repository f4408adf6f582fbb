// Declaring the JSON form of a record as data. A record type R gets its form from a function
// found by argument-dependent lookup beside R:
//
//   constexpr auto json_record(json::For<ModelMessage>) {
//     return json::record("ModelMessage",
//                         json::required("role", &ModelMessage::role),
//                         json::required("content", &ModelMessage::content));
//   }
//
// The table lists the keys in declaration order (the order of the array form, of the search
// for missing keys and of writing). json::required fields must be present and not null;
// json::optional fields are std::optional members that an absent key or null leaves empty. A
// field reads its value with the reader of its type (json/read.h) unless the table names
// another one. Enums whose values are names declare json_enum the same way:
//
//   constexpr auto json_enum(json::For<ProxyProtocol>) {
//     return json::unit_variants("ProxyProtocol", json::variant("HTTP", ProxyProtocol::kHttp),
//                                json::variant("HTTPS", ProxyProtocol::kHttps));
//   }
//
// Everything here is constexpr data: no state, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/value.h"

namespace karvelo::json {

class Source;

// The tag through which json_record and json_enum are found for a type.
template <class T>
struct For {};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class M>
struct FieldValue {
  using type = M;
};
template <class M>
struct FieldValue<std::optional<M>> {
  using type = M;
};

// One row of a record's table: the key, the member it fills and the reader of its value
// (nullptr: the reader of the value's type). For an optional member the reader reads the
// value inside the optional; null never reaches it.
template <class R, class M>
struct Field {
  using Value = typename FieldValue<M>::type;
  static constexpr bool kRequired = !kIsOptional<M>;

  std::string_view key;
  M R::*member;
  Value (*reader)(Source&) = nullptr;
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member,
                               typename Field<R, M>::Value (*reader)(Source&) = nullptr) {
  static_assert(!kIsOptional<M>, "a required field is no std::optional");
  return {key, member, reader};
}

template <class R, class M>
constexpr Field<R, M> optional(std::string_view key, M R::*member,
                               typename Field<R, M>::Value (*reader)(Source&) = nullptr) {
  static_assert(kIsOptional<M>, "an optional field is a std::optional");
  return {key, member, reader};
}

// A record's table. Built by json::record(); object_only() and keep_undeclared() refine it.
template <class R, class... Ms>
struct Record {
  static constexpr std::size_t kSize = sizeof...(Ms);

  std::string_view name;  // as in "struct <name>"
  std::tuple<Field<R, Ms>...> fields;
  bool array_form = true;            // also readable as an array of the values in order
  JsonMap R::*undeclared = nullptr;  // where undeclared entries are kept instead of skipped

  // The record is read from an object only.
  constexpr Record object_only() const {
    Record r = *this;
    r.array_form = false;
    return r;
  }
  // Undeclared keys are kept in this member with their values, a repeated key keeping its
  // last value.
  constexpr Record keep_undeclared(JsonMap R::*member) const {
    Record r = *this;
    r.undeclared = member;
    return r;
  }
};

template <class R, class M, class... Ms>
constexpr Record<R, M, Ms...> record(std::string_view name, Field<R, M> first,
                                     Field<R, Ms>... rest) {
  return {name, {first, rest...}};
}

// One named value of an enum without payload.
template <class E>
struct Variant {
  std::string_view name;
  E value;
};

template <class E>
constexpr Variant<E> variant(std::string_view name, E value) {
  return {name, value};
}

// The named values of an enum without payload, in declaration order: read from the name as a
// JSON string (or from the one-member object {"<name>": null}) and written as the name.
template <class E, std::size_t N>
struct UnitVariants {
  std::string_view name;  // as in "enum <name>"
  std::array<Variant<E>, N> variants;
};

template <class E, class... Rest>
constexpr UnitVariants<E, 1 + sizeof...(Rest)> unit_variants(std::string_view name,
                                                             Variant<E> first, Rest... rest) {
  return {name, {first, rest...}};
}

template <class T>
concept DeclaredRecord = requires {
  json_record(For<T>{});
};

template <class T>
concept DeclaredEnum = requires {
  json_enum(For<T>{});
};

}  // namespace karvelo::json
