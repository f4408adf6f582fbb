// Our string filters of the chat-template engine, in place of those of llama.cpp's Jinja engine
// whose work grows faster than their text: its `replace` shifts the string's tail at every
// match, its `split` erases each piece from the front of what is left, and its searches compare
// the whole separator at every place. These do the same in one pass each, search with glibc's
// memmem (linear in the text for a long separator, see template_filters.cpp), count the bytes
// they scan and produce against the template budget (template_budget.h), and answer exactly
// what the engine's answer (split's pieces keep the input marks of the bytes they hold).
// Our build of the engine binds them under the engine's names; they run inside its library.
#pragma once

#include <jinja/value.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace karvelo::llama {

// `text|replace(old, new)`: every `old`, from the left and not overlapping, by `new`; between
// every two bytes and at both ends when `old` is empty.
jinja::value replace_filter(const jinja::func_args& args);

// `text|split(separator=" ", maxsplit=-1)` and `text|rsplit(...)`: the pieces between the
// separators, at most `maxsplit` cuts (any number when negative) from the left or the right.
jinja::value split_filter(const jinja::func_args& args);
jinja::value rsplit_filter(const jinja::func_args& args);

// Whether `needle` is written in `text` (the `in` test of two strings).
bool contains_text(std::string_view text, std::string_view needle);

// The bytes that `pop(index)` of a list of `size` values moves (the values after it).
std::size_t bytes_moved_by_pop(std::size_t size, std::int64_t index);

}  // namespace karvelo::llama
