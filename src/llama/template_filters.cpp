// The engine's string filters in one pass each; see template_filters.h.
#include "llama/template_filters.h"

#include <jinja/runtime.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "llama/template_budget.h"

namespace karvelo::llama {
namespace {

// The first place of `needle` in `text` at or after `from`, or npos; the bytes passed over are
// counted. glibc's memmem is linear in the text for a long needle (Two-Way) and compares at most
// a short one at each place; the standard library's find compares the whole needle at every
// place, however long it is.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
  const void* found =
      ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  const std::size_t at =
      found == nullptr ? text.size()
                       : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  count_template_bytes(at - from + needle.size());
  return found == nullptr ? std::string_view::npos : at;
}

jinja::value string_value(std::string text) {
  count_template_bytes(text.size());
  return jinja::mk_val<jinja::value_string>(std::move(text));
}

// A piece of a text: its bytes [start, end).
struct Range {
  std::size_t start;
  std::size_t end;
};

// The pieces of `text` between the places of `separator` (not empty), from the left, at most
// `maxsplit` cuts when it is not negative.
std::vector<Range> pieces_between(std::string_view text, std::string_view separator,
                                  std::int64_t maxsplit) {
  std::vector<Range> pieces;
  std::size_t from = 0;
  for (; maxsplit != 0; --maxsplit) {
    const std::size_t found = find_text(text, separator, from);
    if (found == std::string_view::npos) break;
    pieces.push_back({from, found});
    from = found + separator.size();
  }
  pieces.push_back({from, text.size()});
  return pieces;
}

// The pieces `ranges` (in the order of the text) of `text`, each byte keeping the input mark
// of the part it came from; an empty piece is marked as the whole text is.
std::vector<jinja::value> marked_pieces(const jinja::string& text,
                                        const std::vector<Range>& ranges) {
  std::vector<jinja::value> values;
  std::size_t part = 0;
  std::size_t part_start = 0;  // where text.parts[part] starts
  for (const Range& range : ranges) {
    jinja::string piece;
    while (part < text.parts.size() && part_start + text.parts[part].val.size() <= range.start) {
      part_start += text.parts[part].val.size();
      ++part;
    }
    for (std::size_t at = part, at_start = part_start;
         at < text.parts.size() && at_start < range.end; ++at) {
      const jinja::string_part& source = text.parts[at];
      const std::size_t from = std::max(range.start, at_start);
      const std::size_t to = std::min(range.end, at_start + source.val.size());
      if (from < to)
        piece.parts.push_back({source.is_input, source.val.substr(from - at_start, to - from)});
      at_start += source.val.size();
    }
    if (piece.parts.empty()) piece.parts.push_back({text.all_parts_are_input(), ""});
    count_template_bytes(range.end - range.start);
    values.push_back(jinja::mk_val<jinja::value_string>(piece));
  }
  return values;
}

// split and rsplit: the engine's checks, then the pieces in the order of the text. Each piece
// keeps the input marks of the bytes it holds (the engine marks only the last piece, and only
// when the whole text is marked), so that no piece of a message is read as the template's own
// text, and none of the template's as a message's.
jinja::value split_value(const jinja::func_args& args, bool from_right) {
  args.ensure_count(1, 3);
  const jinja::value input = args.get_pos(0);
  if (!jinja::is_val<jinja::value_string>(input)) {
    throw jinja::raised_exception(std::string(from_right ? "rsplit" : "split") +
                                  "() first argument must be a string");
  }
  const jinja::string marked = input->as_string();
  const std::string text = marked.str();
  const std::string separator = args.count() > 1 ? args.get_pos(1)->as_string().str() : " ";
  if (separator.empty()) throw jinja::raised_exception("empty separator");
  const std::int64_t maxsplit = args.count() > 2 ? args.get_pos(2)->as_int() : -1;
  std::vector<Range> pieces;
  if (from_right) {
    // From the right: the pieces of the text read backwards, turned back into the text's order.
    pieces = pieces_between(std::string(text.rbegin(), text.rend()),
                            std::string(separator.rbegin(), separator.rend()), maxsplit);
    for (Range& piece : pieces) piece = {text.size() - piece.end, text.size() - piece.start};
    std::reverse(pieces.begin(), pieces.end());
  } else {
    pieces = pieces_between(text, separator, maxsplit);
  }
  auto result = jinja::mk_val<jinja::value_array>();
  for (jinja::value& value : marked_pieces(marked, pieces)) result->push_back(std::move(value));
  return result;
}

}  // namespace

jinja::value replace_filter(const jinja::func_args& args) {
  args.ensure_vals<jinja::value_string, jinja::value_string, jinja::value_string, jinja::value_int>(
      true, true, true, false);
  const std::string text = args.get_pos(0)->as_string().str();
  const std::string old_text = args.get_pos(1)->as_string().str();
  const std::string new_text = args.get_pos(2)->as_string().str();
  const std::int64_t count = args.count() > 3 ? args.get_pos(3)->as_int() : -1;
  if (count > 0) {
    throw jinja::not_implemented_exception("String replace with count argument not implemented");
  }
  std::string replaced;
  if (old_text == new_text) {
    replaced = text;
  } else if (old_text.empty()) {
    replaced = new_text;
    for (const char c : text) {
      replaced.push_back(c);
      replaced += new_text;
      count_template_bytes(1 + new_text.size());
    }
  } else {
    std::size_t from = 0;
    for (std::size_t found = find_text(text, old_text, 0); found != std::string::npos;
         found = find_text(text, old_text, from)) {
      replaced.append(text, from, found - from);
      replaced += new_text;
      count_template_bytes(found - from + new_text.size());
      from = found + old_text.size();
    }
    replaced.append(text, from);
  }
  jinja::value result = string_value(std::move(replaced));
  result->val_str.mark_input_based_on(args.get_pos(0)->val_str);
  return result;
}

jinja::value split_filter(const jinja::func_args& args) { return split_value(args, false); }

jinja::value rsplit_filter(const jinja::func_args& args) { return split_value(args, true); }

bool contains_text(std::string_view text, std::string_view needle) {
  return find_text(text, needle, 0) != std::string_view::npos;
}

std::size_t bytes_moved_by_pop(std::size_t size, std::int64_t index) {
  const std::int64_t at = index < 0 ? static_cast<std::int64_t>(size) + index : index;
  if (at < 0 || at >= static_cast<std::int64_t>(size)) return 0;
  return (size - static_cast<std::size_t>(at) - 1) * sizeof(jinja::value);
}

}  // namespace karvelo::llama
