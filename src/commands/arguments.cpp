// Argument reading; see arguments.h.
#include "commands/arguments.h"

#include "json/read.h"

namespace karvelo::commands {

// Builds the full refusal and throws it, so callers go on only when their check passed. A missing
// "id" of command "load" gives: invalid args `id` for command `load`: command load missing
// required key id.
void ArgumentReader::refuse(std::string_view key, std::string_view description) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += description;
  throw CommandError(text);
}

const json::JsonValue& ArgumentReader::member(std::string_view key) const {
  // Checked before std::get below, which would otherwise throw std::bad_variant_access for a raw
  // body instead of the refusal text.
  if (std::holds_alternative<RawBody>(payload_)) {
    refuse(key, "command " + command_ + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
  }
  const json::JsonValue* value = std::get<json::JsonValue>(payload_).find(key);
  if (!value) refuse(key, "command " + command_ + " missing required key " + std::string(key));
  return *value;
}

std::string ArgumentReader::text(std::string_view key, std::string_view expected) const {
  const json::JsonValue& value = member(key);
  if (value.kind() == json::JsonValue::Kind::kString) return value.as_string();
  try {
    json::ValueReader src(value);
    src.fail_type(expected);
  } catch (const json::Error& error) {
    // Turns the reader's type error into the same CommandError form that record() uses.
    refuse(key, error.message());
  }
}

const json::JsonValue* ArgumentReader::find(std::string_view key) const {
  const auto* args = std::get_if<json::JsonValue>(&payload_);
  return args ? args->find(key) : nullptr;
}

int32_t ArgumentReader::id32(std::string_view key) const { return record<int32_t>(key); }

}  // namespace karvelo::commands
