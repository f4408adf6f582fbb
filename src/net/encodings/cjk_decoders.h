// The multi-byte decoders of the Encoding Standard, on its own index tables: each appends
// the UTF-8 text of the bytes to out, every error of the decoder becoming U+FFFD; a byte that
// the decoder puts back (the ASCII byte after a lead byte it cannot pair, say) is read again
// on its own. Pure functions over constant tables, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::net {

// gb18030, which also decodes GBK: one, two and four-byte sequences.
void decode_gb18030(std::string& out, std::string_view bytes);
void decode_big5(std::string& out, std::string_view bytes);
void decode_euc_jp(std::string& out, std::string_view bytes);
void decode_iso_2022_jp(std::string& out, std::string_view bytes);
void decode_shift_jis(std::string& out, std::string_view bytes);
void decode_euc_kr(std::string& out, std::string_view bytes);

}  // namespace karvelo::net
