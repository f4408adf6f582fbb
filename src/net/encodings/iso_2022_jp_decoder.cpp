// The ISO-2022-JP decoder: escape sequences switch between ASCII, JIS X 0201 Roman,
// half-width katakana and JIS X 0208 pairs; an escape that switches nothing is an error, and
// so are two escapes in a row with no text between them.
#include <optional>

#include "net/encodings/byte_queue.h"
#include "net/encodings/cjk_decoders.h"
#include "net/encodings/encoding_indexes.h"

namespace karvelo::net {
namespace {

// Runs a state machine over the bytes: the first four states read text, kTrailByte completes a
// pair, and the last two read what follows ESC. output_state keeps the text state that the last
// valid escape chose, so that a broken escape can fall back to it. A broken escape puts back the
// bytes after ESC but not ESC itself, so they are read as text and the loop moves on. The decoder
// returns only from a text state, once an unfinished pair or escape has given its replacement.
enum class State { kAscii, kRoman, kKatakana, kLeadByte, kTrailByte, kEscapeStart, kEscape };

// The state that "ESC lead byte" switches to, or nothing.
std::optional<State> escape_target(int lead, int byte) {
  if (lead == 0x28 && byte == 0x42) return State::kAscii;
  if (lead == 0x28 && byte == 0x4A) return State::kRoman;
  if (lead == 0x28 && byte == 0x49) return State::kKatakana;
  if (lead == 0x24 && (byte == 0x40 || byte == 0x42)) return State::kLeadByte;
  return std::nullopt;
}

}  // namespace

void decode_iso_2022_jp(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size() * 3 / 2);
  ByteQueue queue(bytes);
  State state = State::kAscii;
  State output_state = State::kAscii;
  int lead = 0;
  bool output = false;  // whether an escape switched states and no text has followed yet
  while (true) {
    const int byte = queue.read();
    switch (state) {
      case State::kAscii:
      case State::kRoman:
      case State::kKatakana:
      case State::kLeadByte:
        if (byte == 0x1B) {
          state = State::kEscapeStart;
          continue;
        }
        if (byte == ByteQueue::kEnd) return;
        // A byte that ends up as a replacement counts as text between two escapes too.
        output = false;
        if (state == State::kAscii && byte < 0x80 && byte != 0x0E && byte != 0x0F) {
          out += static_cast<char>(byte);
        } else if (state == State::kRoman && byte < 0x80 && byte != 0x0E && byte != 0x0F) {
          // Roman differs from ASCII in two places: 5C is the yen sign and 7E the overline.
          json::append_utf8(out, byte == 0x5C ? 0x00A5 : byte == 0x7E ? 0x203E : byte);
        } else if (state == State::kKatakana && byte >= 0x21 && byte <= 0x5F) {
          json::append_utf8(out, static_cast<char32_t>(0xFF61 - 0x21 + byte));
        } else if (state == State::kLeadByte && byte >= 0x21 && byte <= 0x7E) {
          lead = byte;
          state = State::kTrailByte;
        } else {
          append_replacement(out);
        }
        break;
      case State::kTrailByte:
        // ESC breaks the pair: the lead gives the replacement below, and the escape is still read.
        if (byte == 0x1B) {
          state = State::kEscapeStart;
        } else if (byte >= 0x21 && byte <= 0x7E) {
          state = State::kLeadByte;
          append_index_code_point(
              out, kJis0208Index[static_cast<std::size_t>((lead - 0x21) * 94 + byte - 0x21)]);
          break;
        } else {
          // The bad byte is used up together with its lead and not put back.
          state = State::kLeadByte;
        }
        append_replacement(out);
        break;
      case State::kEscapeStart:
        if (byte == 0x24 || byte == 0x28) {
          lead = byte;
          state = State::kEscape;
          continue;
        }
        queue.restore(byte);
        output = false;
        state = output_state;
        append_replacement(out);
        break;
      case State::kEscape: {
        const int escape_lead = lead;
        lead = 0;
        if (const std::optional<State> target = escape_target(escape_lead, byte)) {
          state = output_state = *target;
          // ESC ( B followed at once by ESC $ B gives one replacement, at the second escape.
          if (output) append_replacement(out);
          output = true;
          continue;
        }
        // Put back in reverse, so that the escape's lead is read again first.
        queue.restore(byte);
        queue.restore(escape_lead);
        output = false;
        state = output_state;
        append_replacement(out);
        break;
      }
    }
  }
}

}  // namespace karvelo::net
