// The engine's string filters in one pass each; see template_filters.h.
#include "llama/template_filters.h"

#include <jinja/runtime.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "llama/template_budget.h"
#include "llama/template_text.h"

namespace karvelo::llama {
namespace {

// The first place of `needle` in `text` at or after `from`, or npos; the bytes passed over are
// counted. glibc's memmem is linear in the text for a long needle (Two-Way) and compares at most
// a short one at each place; the standard library's find compares the whole needle at every
// place, however long it is.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
  // from must not be greater than text.size(), or the length wraps round. Callers keep to this by
  // starting at 0 or at the end of a match.
  const void* found =
      ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  // On a miss the scan went to the end of the text, so the whole rest is counted.
  const std::size_t at =
      found == nullptr ? text.size()
                       : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  // With from at 10, a match at 40 and a needle of 5 bytes, this counts 30 + 5 = 35. The count may
  // throw TemplateBudgetPassed, which ends the caller's loop as well.
  count_template_bytes(at - from + needle.size());
  return found == nullptr ? std::string_view::npos : at;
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
  // A maxsplit of 2 reaches 0 after two cuts. From -1 the count moves away from 0, so a miss ends
  // the loop instead.
  for (; maxsplit != 0; --maxsplit) {
    const std::size_t found = find_text(text, separator, from);
    if (found == std::string_view::npos) break;
    // Neighbouring separators leave an empty piece between them: "a,,b" gives [0, 1), [2, 2) and
    // [3, 4).
    pieces.push_back({from, found});
    from = found + separator.size();
  }
  // What follows the last cut is a piece even when it is empty, so n cuts give n + 1 pieces and an
  // empty text gives one.
  pieces.push_back({from, text.size()});
  return pieces;
}

// The pieces `ranges` (in the order of the text) of `text`, each byte keeping the mark of the
// part it came from.
std::vector<jinja::value> marked_pieces(const jinja::string& text,
                                        const std::vector<Range>& ranges) {
  std::vector<jinja::value> values;
  // part and part_start only move forward, so parts already passed are not walked again for each
  // range. This is why the ranges must come in ascending order.
  std::size_t part = 0;
  std::size_t part_start = 0;  // where text.parts[part] starts
  for (const Range& range : ranges) {
    jinja::string piece;
    // Passes the parts that end at or before the start of the range; no later range can need them.
    while (part < text.parts.size() && part_start + text.parts[part].val.size() <= range.start) {
      part_start += text.parts[part].val.size();
      ++part;
    }
    // Walks with its own copies of the cursor, because the next range may start in the same part
    // as this one.
    for (std::size_t at = part, at_start = part_start;
         at < text.parts.size() && at_start < range.end; ++at) {
      const jinja::string_part& source = text.parts[at];
      // The overlap of the range and this part, in offsets of the whole text. For parts "ab" and
      // "cde" and the range [1, 4), the first part gives "b" and the second, which starts at 2,
      // gives "cd".
      const std::size_t from = std::max(range.start, at_start);
      const std::size_t to = std::min(range.end, at_start + source.val.size());
      if (from < to)
        piece.parts.push_back({source.is_input, source.val.substr(from - at_start, to - from)});
      at_start += source.val.size();
    }
    // An empty range has copied nothing, so it gets one default part and no piece is left without
    // parts.
    if (piece.parts.empty()) piece.parts.emplace_back();
    count_template_bytes(range.end - range.start);
    values.push_back(jinja::mk_val<jinja::value_string>(piece));
  }
  return values;
}

// split and rsplit: the engine's checks, then the pieces in the order of the text. Each piece
// keeps the marks of the bytes it holds (the engine marks only the last piece, and only when
// the whole text is marked), so that the template's special-token texts stay its own.
jinja::value split_value(const jinja::func_args& args, bool from_right) {
  args.ensure_count(1, 3);
  const jinja::value input = args.get_pos(0);
  if (!jinja::is_val<jinja::value_string>(input)) {
    throw jinja::raised_exception(std::string(from_right ? "rsplit" : "split") +
                                  "() first argument must be a string");
  }
  // The cuts are found in the flat text and then applied to the parts of marked, so both must have
  // the same byte offsets.
  const jinja::string marked = input->as_string();
  const std::string text = marked.str();
  const std::string separator = args.count() > 1 ? args.get_pos(1)->as_string().str() : " ";
  // An empty separator would match at the same place again and again, and pieces_between would not
  // move on.
  if (separator.empty()) throw jinja::raised_exception("empty separator");
  const std::int64_t maxsplit = args.count() > 2 ? args.get_pos(2)->as_int() : -1;
  std::vector<Range> pieces;
  if (from_right) {
    // From the right: the pieces of the text read backwards, turned back into the text's order.
    pieces = pieces_between(std::string(text.rbegin(), text.rend()),
                            std::string(separator.rbegin(), separator.rend()), maxsplit);
    // Turns offsets of the reversed text into offsets of the text. "a,b,c" with one cut is read as
    // "c,b,a", which gives [0, 1) and [2, 5); with a size of 5 these become [4, 5) and [0, 3). The
    // reverse below puts [0, 3), "a,b", before [4, 5), "c", the order marked_pieces needs.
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
  const MarkedText text(args.get_pos(0)->as_string());
  const std::string old_text = args.get_pos(1)->as_string().str();
  const MarkedText new_text(args.get_pos(2)->as_string());
  const std::int64_t count = args.count() > 3 ? args.get_pos(3)->as_int() : -1;
  if (count > 0) {
    throw jinja::not_implemented_exception("String replace with count argument not implemented");
  }
  MarkedText replaced;
  // Replacing a text by equal bytes changes nothing, so the input is kept with its own marks and
  // does not take those of new_text.
  if (old_text == new_text.text()) {
    replaced = text;
  } else if (old_text.empty()) {
    // "ab" with "-" gives "-a-b-": one copy in front, then one after each byte. An empty text
    // gives new_text alone.
    replaced = new_text;
    for (std::size_t at = 0; at < text.size(); ++at) {
      replaced.push_back(text[at]);
      replaced.append(new_text);
      count_template_bytes(1 + new_text.size());
    }
  } else {
    std::size_t from = 0;
    // The search goes on after the match in the original text, so what was inserted is never
    // searched: "aaa" with "aa" replaced by "b" gives "ba".
    for (std::size_t found = find_text(text.text(), old_text, 0); found != std::string::npos;
         found = find_text(text.text(), old_text, from)) {
      replaced.append(text, from, found);
      replaced.append(new_text);
      // find_text has counted the bytes scanned; this counts the bytes written, which can be far
      // more when new_text is long.
      count_template_bytes(found - from + new_text.size());
      from = found + old_text.size();
    }
    // The rest after the last match, or the whole text when there was none.
    replaced.append(text, from, text.size());
  }
  return jinja::mk_val<jinja::value_string>(replaced.to_string());
}

jinja::value join_filter(const jinja::func_args& args) {
  args.ensure_count(1, 3);
  if (!jinja::is_val<jinja::value_array>(args.get_pos(0))) {
    throw jinja::raised_exception("join() first argument must be an array");
  }
  const jinja::value separator = args.get_kwarg_or_pos("d", 1);
  const jinja::value attribute = args.get_kwarg_or_pos("attribute", 2);
  const auto& items = args.get_pos(0)->as_array();
  const bool attribute_is_int = jinja::is_val<jinja::value_int>(attribute);
  if (!attribute->is_undefined() && !jinja::is_val<jinja::value_string>(attribute) &&
      !attribute_is_int) {
    throw jinja::raised_exception("join() attribute must be string or integer");
  }
  const std::int64_t attribute_index = attribute_is_int ? attribute->as_int() : 0;
  const jinja::string between = separator->is_undefined() ? jinja::string() : text_of(separator);
  jinja::string joined("");
  for (std::size_t i = 0; i < items.size(); ++i) {
    jinja::value item = items[i];
    if (!attribute->is_undefined()) {
      // An integer attribute looks into arrays and a string one into objects. An item of another
      // kind stays as it is and meets the check below.
      if (attribute_is_int && jinja::is_val<jinja::value_array>(item)) {
        item = item->at(attribute_index);
      } else if (!attribute_is_int && jinja::is_val<jinja::value_object>(item)) {
        item = item->at(attribute);
      }
    }
    // Checked after the lookup, so it judges the value that will be written and not the item that
    // held it.
    if (!jinja::is_val<jinja::value_string>(item) && !jinja::is_val<jinja::value_int>(item) &&
        !jinja::is_val<jinja::value_float>(item)) {
      throw jinja::raised_exception("join() can only join arrays of strings or numerics");
    }
    joined.append(text_of(item));
    if (i + 1 < items.size()) joined.append(between);
  }
  return jinja::mk_val<jinja::value_string>(joined);
}

jinja::value tojson_filter(const jinja::func_args& args) {
  args.ensure_count(1, 5);
  const jinja::value ascii = args.get_kwarg_or_pos("ensure_ascii", 1);
  const jinja::value indent_value = args.get_kwarg_or_pos("indent", 2);
  const jinja::value separators_value = args.get_kwarg_or_pos("separators", 3);
  const jinja::value sort = args.get_kwarg_or_pos("sort_keys", 4);
  if (args.ctx.is_get_stats) {
    jinja::value input = args.get_pos(0);
    jinja::value_t::stats_t::mark_used(input, true);
  }
  // Anything but an integer, an indent not given included, becomes -1, which selects the one-line
  // separators below.
  const int indent =
      jinja::is_val<jinja::value_int>(indent_value) ? static_cast<int>(indent_value->as_int()) : -1;
  if (sort->as_bool()) {
    throw jinja::not_implemented_exception("tojson sort_keys=true not implemented");
  }
  const bool ensure_ascii = ascii->as_bool();
  const std::vector<jinja::value> separators = jinja::is_val<jinja::value_array>(separators_value)
                                                   ? separators_value->as_array()
                                                   : std::vector<jinja::value>{};
  // A separator from the template's list keeps its marks, while a default is appended as made
  // text. A list of one entry sets only the item separator, and the key separator stays ": ".
  const auto separator = [&](std::size_t index, std::string_view otherwise) {
    if (separators.size() > index) return MarkedText(separators[index]->as_string());
    MarkedText text;
    text.append_made(otherwise);
    return text;
  };
  // The same defaults as Python's json.dumps, which drops the space after the comma once there is
  // an indent.
  const MarkedText item_sep = separator(0, indent < 0 ? ", " : ",");
  const MarkedText key_sep = separator(1, ": ");
  MarkedText json = json_of(args.get_pos(0), indent, item_sep, key_sep);
  // Runs over the finished JSON, so separators given by the template are converted too.
  if (ensure_ascii) json = ascii_json(json);
  return jinja::mk_val<jinja::value_string>(json.to_string());
}

jinja::value indent_filter(const jinja::func_args& args) {
  args.ensure_count(1, 4);
  const jinja::value input_value = args.get_pos(0);
  const jinja::value width = args.get_kwarg_or_pos("width", 1);
  const bool first = args.get_kwarg_or_pos("first", 2)->as_bool();
  const bool blank = args.get_kwarg_or_pos("blank", 3)->as_bool();
  if (!jinja::is_val<jinja::value_string>(input_value)) {
    throw jinja::raised_exception("indent() first argument must be a string");
  }
  MarkedText indent;
  if (jinja::is_val<jinja::value_int>(width)) {
    indent.append_made(std::string(static_cast<std::size_t>(width->as_int()), ' '));
  } else if (jinja::is_val<jinja::value_string>(width)) {
    indent = MarkedText(width->as_string());
  } else {
    indent.append_made("    ");
  }
  const MarkedText input(input_value->as_string());
  const std::string& text = input.text();
  MarkedText indented;
  // The lines as a stream reads them: a last line only when it is not empty; each newline
  // written between two lines is the one that ended the first.
  std::optional<MarkedByte> ended_by;
  // "a\nb\n" with the defaults: the loop writes "a", then the held newline, four spaces and "b".
  // It ends with start at 4, the size of the text, and leaves the last newline to the code below.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t newline = text.find('\n', start);
    const std::size_t end = newline == std::string::npos ? text.size() : newline;
    if (!indented.empty() && ended_by) indented.push_back(*ended_by);
    // While nothing has been written, first alone decides on the indent; after that a line needs
    // some text, or blank, to get one.
    if (indented.empty() ? first : (end > start || blank)) indented.append(indent);
    indented.append(input, start, end);
    count_template_bytes(end - start + indent.size());
    if (newline == std::string::npos) break;
    ended_by = input[newline];
    start = newline + 1;
  }
  // The loop does not see the empty line after a final newline, so that newline, and its indent
  // when blank is set, are added here.
  if (!text.empty() && text.back() == '\n') {
    indented.push_back(input[text.size() - 1]);
    if (blank) indented.append(indent);
  }
  return jinja::mk_val<jinja::value_string>(indented.to_string());
}

jinja::value format_filter(const jinja::func_args& args) {
  const jinja::value format = args.get_pos(0);
  if (!jinja::is_val<jinja::value_string>(format)) {
    throw jinja::raised_exception("format() first argument must be a string");
  }
  const MarkedText text(format->as_string());
  MarkedText formatted;
  std::size_t next_argument = 1;  // the arguments follow the format
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Only an opening brace is special: a lone "}" is copied, and "{{" is refused below and not
    // read as an escape.
    if (text[at].byte != '{') {
      formatted.push_back(text[at]);
      continue;
    }
    if (at + 1 >= text.size() || text[at + 1].byte != '}') {
      throw jinja::not_implemented_exception("format() only supports simple '{}' placeholders");
    }
    // Steps onto the "}", and the loop's own increment then passes it.
    ++at;
    // The argument goes straight to the output, so a "{}" inside it is not filled in. Arguments
    // beyond the last placeholder are not read.
    formatted.append(MarkedText(text_of(args.get_pos(next_argument++))));
  }
  return jinja::mk_val<jinja::value_string>(formatted.to_string());
}

jinja::value byte_value(const jinja::string& text, std::size_t at) {
  // at becomes relative to each part in turn. For parts "ab" and "cde" and an at of 3, the first
  // part takes off 2 and the byte is "d", at 1 in the second.
  for (const jinja::string_part& part : text.parts) {
    if (at < part.val.size()) {
      jinja::string byte;
      // One byte and not one character: a character of several UTF-8 bytes comes out in pieces.
      byte.parts.push_back({part.is_input, std::string(1, part.val[at])});
      return jinja::mk_val<jinja::value_string>(byte);
    }
    at -= part.val.size();
  }
  throw std::out_of_range("byte_value: no byte there");
}

jinja::value split_filter(const jinja::func_args& args) { return split_value(args, false); }

jinja::value rsplit_filter(const jinja::func_args& args) { return split_value(args, true); }

// The search is counted against the budget, so this test can throw TemplateBudgetPassed as well as
// answer.
bool contains_text(std::string_view text, std::string_view needle) {
  return find_text(text, needle, 0) != std::string_view::npos;
}

std::size_t bytes_moved_by_pop(std::size_t size, std::int64_t index) {
  // A negative index counts from the end: of 5 values, -2 is place 3, and only the one value after
  // it moves.
  const std::int64_t at = index < 0 ? static_cast<std::int64_t>(size) + index : index;
  // An index outside the list removes nothing, so nothing moves; the check also keeps the unsigned
  // subtraction below from wrapping.
  if (at < 0 || at >= static_cast<std::int64_t>(size)) return 0;
  return (size - static_cast<std::size_t>(at) - 1) * sizeof(jinja::value);
}

}  // namespace karvelo::llama
