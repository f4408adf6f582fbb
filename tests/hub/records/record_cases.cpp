// The texts of the mutations that record_cases.h generates.
#include "record_cases.h"

#include <cctype>
#include <charconv>

namespace karvelo::hub_test {

// Turns a record's case table into JSON texts and supplies the refusal expected for each mutation
// of them. The table becomes a list of key and value texts here, which callers edit before
// object_text joins it; array_text works from the table directly. traps_of and null_refusal choose
// values and outcomes by the field's type word, and case_changed and escaped respell keys. The
// expected strings are compared whole with the reader's descriptions, so the wording on both sides
// must change together.
Members members_of(const RecordCase& record) {
  Members members;
  for (const FieldCase& f : record.fields) members.emplace_back(f.key, f.value);
  return members;
}

std::string object_text(const Members& members) {
  std::string text = "{";
  for (const auto& [key, value] : members) {
    // A length above one means a member already follows the opening brace, so a comma is due.
    if (text.size() > 1) text += ',';
    text += '"';
    text += key;
    text += "\":";
    text += value;
  }
  text += '}';
  return text;
}

std::string object_text(const RecordCase& record) { return object_text(members_of(record)); }

std::string array_text(const RecordCase& record, std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    // Past the last field the test on i keeps the index in range and null is written: two fields
    // with a count of 3 give two values and one null.
    text += i < record.fields.size() ? record.fields[i].value : "null";
  }
  text += ']';
  return text;
}

namespace {

// This text names neither the value found nor the form expected, so every refused Status value
// shares it.
constexpr const char* kUntagged = "data did not match any variant of untagged enum Status";

// Joins the parts in the reader's layout, for example "invalid type: integer `5`, expected a
// string".
std::string refused(std::string_view kind, std::string_view found, std::string_view expected) {
  std::string text(kind);
  text += ": ";
  text += found;
  text += ", expected ";
  text += expected;
  return text;
}

// For a value of the wrong JSON kind, such as a string where a number belongs.
std::string type_refusal(std::string_view found, std::string_view expected) {
  return refused("invalid type", found, expected);
}

// For an integer that was read as one but lies outside the field's range.
std::string value_refusal(std::string_view found, std::string_view expected) {
  return refused("invalid value", found, expected);
}

// "record:Gguf" -> "Gguf"
std::string record_name(const std::string& type) { return type.substr(type.find(':') + 1); }

}  // namespace

// Picks the traps by exact type word first, then by the prefixes "record:" and "records:". The
// colon keeps those two apart, so their order does not matter. Each trap holds raw JSON text.
std::vector<Trap> traps_of(const std::string& type) {
  const std::string ok = "accepted";
  if (type == "text") {
    return {{R"("")", ok},
            {R"("\u00e9\n")", ok},
            {"5", type_refusal("integer `5`", "a string")},
            {R"(["a"])", type_refusal("sequence", "a string")}};
  }
  if (type == "bool") {
    // Neither the number 1 nor the string "true" is converted to a boolean.
    return {{"true", ok},
            {"false", ok},
            {"1", type_refusal("integer `1`", "a boolean")},
            {R"("true")", type_refusal(R"(string "true")", "a boolean")}};
  }
  if (type == "i32") {
    // Both limits are accepted and one step beyond each is a value refusal. A literal with a point
    // or an exponent counts as floating point even when it is whole, as 1.0 and 1e3 are, and so
    // does -0, since no integer type holds a negative zero.
    return {{"2147483647", ok},
            {"-2147483648", ok},
            {"2147483648", value_refusal("integer `2147483648`", "i32")},
            {"-2147483649", value_refusal("integer `-2147483649`", "i32")},
            {"1.0", type_refusal("floating point `1.0`", "i32")},
            {"1e3", type_refusal("floating point `1e3`", "i32")},
            {"-0", type_refusal("floating point `-0`", "i32")},
            {R"("1")", type_refusal(R"(string "1")", "i32")},
            {"true", type_refusal("boolean `true`", "i32")}};
  }
  if (type == "i64") {
    // The two overflows differ. 9223372036854775808 still fits an unsigned 64-bit integer, so it
    // is an integer out of range; -9223372036854775809 fits no 64-bit integer and is reported as
    // floating point.
    return {{"9223372036854775807", ok},
            {"-9223372036854775808", ok},
            {"9223372036854775808", value_refusal("integer `9223372036854775808`", "i64")},
            {"-9223372036854775809", type_refusal("floating point `-9223372036854775809`", "i64")},
            {"1.0", type_refusal("floating point `1.0`", "i64")},
            {R"("1")", type_refusal(R"(string "1")", "i64")}};
  }
  if (type == "u32") {
    // -1 is a proper integer, so its refusal concerns the value, while 3.0 and 3e0 are refused for
    // their type.
    return {{"0", ok},
            {"4294967295", ok},
            {"4294967296", value_refusal("integer `4294967296`", "u32")},
            {"-1", value_refusal("integer `-1`", "u32")},
            {"3.0", type_refusal("floating point `3.0`", "u32")},
            {"3e0", type_refusal("floating point `3e0`", "u32")}};
  }
  if (type == "u64") {
    // One above the maximum no longer fits any 64-bit integer and so becomes floating point,
    // unlike the u32 case, where 4294967296 remains an integer.
    return {{"0", ok},
            {"18446744073709551615", ok},
            {"-1", value_refusal("integer `-1`", "u64")},
            {"18446744073709551616", type_refusal("floating point `18446744073709551616`", "u64")},
            {"1e3", type_refusal("floating point `1e3`", "u64")},
            {R"("1")", type_refusal(R"(string "1")", "u64")}};
  }
  if (type == "f32") {
    // A whole number such as 7 is accepted for a floating field, though the reverse is refused for
    // the integer types.
    return {{"7", ok},
            {"-2.5", ok},
            {R"("x")", type_refusal(R"(string "x")", "f32")},
            {"true", type_refusal("boolean `true`", "f32")}};
  }
  if (type == "texts") {
    // A wrong outer form is refused as "a sequence", a wrong element as "a string". In ["a",1] the
    // first element is fine and the second causes the refusal.
    return {{"[]", ok},
            {R"(["a","b"])", ok},
            {R"("a")", type_refusal(R"(string "a")", "a sequence")},
            {"{}", type_refusal("map", "a sequence")},
            {"[null]", type_refusal("null", "a string")},
            {R"(["a",1])", type_refusal("integer `1`", "a string")}};
  }
  if (type == "card text" || type == "card texts") {
    // Every form reads: one of another form is dropped, never refused.
    return {{R"("a")", ok}, {R"(["a","b"])", ok}, {"[]", ok},         {"5", ok},
            {"{}", ok},     {"[null]", ok},       {R"(["a",1])", ok}, {R"([["a"]])", ok}};
  }
  if (type == "values") {
    // Elements may be of any kind, null included; just the outer form must be a list.
    return {{R"([1,"a",null,{"b":[]}])", ok},
            {"[]", ok},
            {"{}", type_refusal("map", "a sequence")},
            {R"("a")", type_refusal(R"(string "a")", "a sequence")}};
  }
  if (type == "value") {
    return {{R"({"a":[1,null]})", ok}, {"[]", ok}, {R"("s")", ok}, {"1.5e300", ok}, {"false", ok}};
  }
  if (type == "Status") {
    // An empty string and both booleans are accepted, but a string inside a list is not unwrapped.
    return {{R"("")", ok},    {R"("manual")", ok}, {"true", ok},      {"false", ok},
            {"1", kUntagged}, {"[]", kUntagged},   {"{}", kUntagged}, {R"([""])", kUntagged}};
  }
  if (type.starts_with("record:")) {
    const std::string expected = "struct " + record_name(type);
    // A list is not tried here, because a record may also be read from its array form and the
    // outcome would depend on its fields.
    return {{R"("x")", type_refusal(R"(string "x")", expected)},
            {"true", type_refusal("boolean `true`", expected)}};
  }
  if (type.starts_with("records:")) {
    const std::string expected = "struct " + record_name(type);
    // The list itself is checked before its elements, so "x" and {} are refused as "a sequence"
    // and the null element under the record's struct name.
    return {{"[]", ok},
            {R"("x")", type_refusal(R"(string "x")", "a sequence")},
            {"{}", type_refusal("map", "a sequence")},
            {"[null]", type_refusal("null", expected)}};
  }
  // An unknown type word fails the running test, and the empty list then leaves the caller with no
  // traps to try.
  ADD_FAILURE() << "unknown type word " << type;
  return {};
}

// Meant for required fields, as null is accepted in an optional one. A list type is refused as a
// whole, whatever its elements are.
std::string null_refusal(const std::string& type) {
  if (type == "text") return type_refusal("null", "a string");
  if (type == "bool") return type_refusal("null", "a boolean");
  if (type == "Status") return kUntagged;
  if (type == "texts" || type == "values" || type.starts_with("records:")) {
    return type_refusal("null", "a sequence");
  }
  if (type.starts_with("record:")) return type_refusal("null", "struct " + record_name(type));
  return type_refusal("null", type);  // the number types are named by their words
}

// Changes just the first letter: "Id" becomes "id" and "widgets" becomes "Widgets". Characters
// before it are passed over, and a key without letters comes back unchanged.
std::string case_changed(const std::string& key) {
  std::string changed = key;
  for (char& c : changed) {
    // The cast is needed because std::isalpha is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    if (std::isalpha(static_cast<unsigned char>(c))) {
      c = std::isupper(static_cast<unsigned char>(c))
              ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
              : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    }
  }
  return changed;
}

std::string escaped(const std::string& key) {
  char hex[8];
  // std::to_chars writes no terminating NUL, so the returned pointer marks where the digits end.
  const auto end = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned char>(key[0]), 16).ptr;
  std::string text = "\\u00";
  text.append(hex, end);
  return text + key.substr(1);
}

// The key is put between backquotes as given, so "Id" yields missing field `Id`.
std::string missing(std::string_view key) {
  std::string text = "missing field `";
  text += key;
  return text + '`';
}

std::string duplicate(std::string_view key) {
  std::string text = "duplicate field `";
  text += key;
  return text + '`';
}

}  // namespace karvelo::hub_test
