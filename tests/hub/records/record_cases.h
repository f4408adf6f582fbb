// The test harness of the hub answer records: a record's key table as the tests know it (keys,
// type words, presence, one valid value each, in declaration order), and the mutations of the
// reading rule generated from it and checked against the declared record: each key dropped,
// null, repeated, mistyped, misspelt in case or spelt with an escape, and the array form with one
// value too few, exactly the values and one too many.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/read.h"

namespace karvelo::hub_test {

namespace json = karvelo::json;

// One key of a record's table. The type words: "text", "bool", "i32", "i64", "u32", "u64",
// "f32", "texts" (list of text), "card text" and "card texts" (a model card's field: a text,
// or a text or list of texts, any other form dropped), "value" (a kept JSON value), "values"
// (list of kept values),
// "Status", "record:<Name>", "records:<Name>" (list of the record).
struct FieldCase {
  std::string key;
  std::string type;
  bool required;
  std::string value;  // a valid JSON text for the field
};

struct RecordCase {
  std::string name;
  std::vector<FieldCase> fields;  // in declaration order
  bool array_form = true;
};

using Members = std::vector<std::pair<std::string, std::string>>;  // key as written, value

Members members_of(const RecordCase& record);
std::string object_text(const Members& members);
std::string object_text(const RecordCase& record);
// The values of the first `count` fields as an array (count may exceed the fields: the extra
// values are null).
std::string array_text(const RecordCase& record, std::size_t count);

// A value of the field's type that the reader must take, or refuse with this description.
struct Trap {
  std::string value;
  std::string outcome;  // "accepted" or the refusal's description
};
std::vector<Trap> traps_of(const std::string& type);
// The refusal of null in a required field of this type.
std::string null_refusal(const std::string& type);

// The key with the case of its first letter changed, and with that letter as a \u escape.
std::string case_changed(const std::string& key);
std::string escaped(const std::string& key);

template <class T>
std::string outcome(const std::string& text) {
  const auto result = json::parse<T>(text);
  return result.ok() ? "accepted" : result.error().description();
}

std::string missing(std::string_view key);
std::string duplicate(std::string_view key);

// Every mutation of the reading rule for one record.
template <class T>
void check_record(const RecordCase& record) {
  SCOPED_TRACE(record.name);
  const Members all = members_of(record);
  const std::size_t n = record.fields.size();
  ASSERT_EQ(outcome<T>(object_text(all)), "accepted") << object_text(all);

  auto check = [](const Members& members, const std::string& expected) {
    const std::string text = object_text(members);
    SCOPED_TRACE(text);
    EXPECT_EQ(outcome<T>(text), expected);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const FieldCase& f = record.fields[i];
    SCOPED_TRACE(f.key);
    EXPECT_EQ(json::field_index<T>(f.key), i);
    for (const std::string& variant :
         {case_changed(f.key), f.key.substr(1), f.key.substr(0, f.key.size() - 1), f.key + "x",
          " " + f.key}) {
      std::size_t expected = n;
      for (std::size_t j = 0; j < n; ++j) {
        if (record.fields[j].key == variant) expected = j;
      }
      EXPECT_EQ(json::field_index<T>(variant), expected) << variant;
    }

    Members dropped = all;
    dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(i));
    check(dropped, f.required ? missing(f.key) : "accepted");

    Members null = all;
    null[i].second = "null";
    check(null, f.required ? null_refusal(f.type) : "accepted");

    // A declared key met a second time is refused before its value is read, also after null.
    Members repeated = all;
    repeated.insert(repeated.begin(), {f.key, f.required ? f.value : "null"});
    check(repeated, duplicate(f.key));

    // Keys are matched by their decoded text, letter case included.
    Members recased = all;
    recased[i].first = case_changed(f.key);
    check(recased, f.required ? missing(f.key) : "accepted");
    Members escapes = all;
    escapes[i].first = escaped(f.key);
    check(escapes, "accepted");
    escapes.push_back({f.key, f.value});
    check(escapes, duplicate(f.key));

    for (const Trap& trap : traps_of(f.type)) {
      Members typed = all;
      typed[i].second = trap.value;
      check(typed, trap.outcome);
    }
  }

  // Undeclared keys, repeated and holding nested values, change nothing.
  Members undeclared = all;
  undeclared.insert(undeclared.begin() + 1, {"zUndeclared", R"({"a":[1,{"b":[]}],"c":null})"});
  undeclared.push_back({"zUndeclared", "[[],{}]"});
  check(undeclared, "accepted");
  std::string empty = "accepted";
  for (const FieldCase& f : record.fields) {
    if (f.required) {
      empty = missing(f.key);
      break;
    }
  }
  check({}, empty);

  const std::string form = "struct " + record.name;
  if (record.array_form) {
    EXPECT_EQ(outcome<T>(array_text(record, n)), "accepted") << array_text(record, n);
    EXPECT_EQ(outcome<T>(array_text(record, n - 1)),
              "invalid length " + std::to_string(n - 1) + ", expected " + form + " with " +
                  std::to_string(n) + (n == 1 ? " element" : " elements"));
    EXPECT_EQ(outcome<T>(array_text(record, n + 1)), "trailing characters");
  } else {
    EXPECT_EQ(outcome<T>(array_text(record, n)), "invalid type: sequence, expected " + form);
  }
  EXPECT_EQ(outcome<T>("null"), "invalid type: null, expected " + form);
  EXPECT_EQ(outcome<T>(R"("x")"), "invalid type: string \"x\", expected " + form);
  EXPECT_EQ(outcome<T>("7"), "invalid type: integer `7`, expected " + form);
}

}  // namespace karvelo::hub_test
