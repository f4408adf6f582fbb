// Our string filters of the chat-template engine, in place of llama.cpp's Jinja engine's own.
// Some of the engine's take work that grows faster than their text: its `replace` shifts the
// string's tail at every match, its `split` erases each piece from the front of what is left,
// and its searches compare the whole separator at every place. Ours do the same in one pass
// each, search with glibc's memmem (linear in the text for a long separator, see
// template_filters.cpp) and count the bytes they scan and produce against the template budget
// (template_budget.h). And every filter here that builds a string from others answers exactly
// the engine's text, each byte it copies with the mark of the byte it came from (marked_text.h),
// a newline that indent writes between two lines with the mark of the newline it stands for,
// and whatever else it writes (quotes, brackets, escapes, numbers, default separators and
// indents) as not the template's own, where the engine's lose the marks (join, tojson, indent,
// format, a slice or a byte of a string, replace, split). Our build of the engine binds them
// under the engine's names; they run inside its library.
#pragma once

#include <jinja/value.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "llama/marked_text.h"

namespace karvelo::llama {

// `text|replace(old, new)`: every `old`, from the left and not overlapping, by `new`; between
// every two bytes and at both ends when `old` is empty.
jinja::value replace_filter(const jinja::func_args& args);

// `text|split(separator=" ", maxsplit=-1)` and `text|rsplit(...)`: the pieces between the
// separators, at most `maxsplit` cuts (any number when negative) from the left or the right.
jinja::value split_filter(const jinja::func_args& args);
jinja::value rsplit_filter(const jinja::func_args& args);

// `list|join(d="", attribute=none)`: the items (or the attribute of each) as text, `d` between.
jinja::value join_filter(const jinja::func_args& args);

// `value|tojson(ensure_ascii=false, indent=none, separators=none)`: the engine's JSON.
jinja::value tojson_filter(const jinja::func_args& args);

// `text|indent(width=4, first=false, blank=false)`: every line after the first (and the first
// when `first`) begun with `width` spaces, or with `width` when it is a text; empty lines only
// when `blank`.
jinja::value indent_filter(const jinja::func_args& args);

// `format|format(arguments...)`: each "{}" of the format by the next argument as text.
jinja::value format_filter(const jinja::func_args& args);

// `text[at]`: the one byte at `at` (less than the text's length) of `text`.
jinja::value byte_value(const jinja::string& text, std::size_t at);

// Whether `needle` is written in `text` (the `in` test of two strings).
bool contains_text(std::string_view text, std::string_view needle);

// The bytes that `pop(index)` of a list of `size` values moves (the values after it).
std::size_t bytes_moved_by_pop(std::size_t size, std::int64_t index);

}  // namespace karvelo::llama
