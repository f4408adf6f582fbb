// Percent-encoding with the encode sets of the WHATWG URL Standard. Pure
// functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::net {

// Each set holds the one before it and adds a few bytes; every byte from 0x80 up and every
// C0 control is in all of them.
enum class EncodeSet {
  kC0Control,       // C0 controls and bytes above 0x7E
  kFragment,        // + space " < > `
  kQuery,           // C0 control + space " # < >
  kSpecialQuery,    // query + '
  kPath,            // query + ? ` { }
  kUserinfo,        // path + / : ; = @ [ \ ] ^ |
  kComponent,       // userinfo + $ % & + ,
  kFormUrlencoded,  // component + ! ' ( ) ~
};

// Whether the byte is written as %XX under the set.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the bytes to out, each byte of the set as "%" and two upper-case hex digits.
// With space_as_plus a space becomes "+" instead (the form-urlencoded serializer).
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set,
                           bool space_as_plus = false);

}  // namespace karvelo::net
