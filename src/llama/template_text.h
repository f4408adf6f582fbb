// The chat-template engine's values written as text the way the engine writes them (its
// as_string(), its repr of a list's items, its JSON), with each byte marked as marked_text.h
// says: the bytes of a string are copied with their marks, and whatever the writing adds
// (brackets, quotes, separators, escapes, numbers, true, false, null) is not the template's
// own. Runs inside the engine's library; pure functions.
#pragma once

#include <jinja/value.h>

#include <string>

#include "llama/marked_text.h"

namespace karvelo::llama {

// `value->as_string()` with the marks of the strings it holds: a string as it is; a list, a
// tuple or a map as the engine's repr of it; anything else as the engine writes it (throwing
// where the engine throws).
jinja::string text_of(const jinja::value& value);

// The engine's JSON of `value` (value_to_json), `indent` spaces a level (none when negative),
// `item_sep` between items and `key_sep` after keys.
MarkedText json_of(const jinja::value& value, int indent, const MarkedText& item_sep,
                   const MarkedText& key_sep);

// The JSON text `json` with every byte of its strings beyond ASCII written as \u escapes (and a
// byte that does not decode as \ufffd), the engine's ensure_ascii.
MarkedText ascii_json(const MarkedText& json);

}  // namespace karvelo::llama
