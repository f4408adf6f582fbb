// Decoding a 2 MB page of windows-1252 (French-like text: mostly ASCII, some accents) and
// one of GB18030 (Chinese text in HTML markup), as the web page fetch decodes a body.
// Reports bytes per second of input.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <string>

#include "json/utf8.h"
#include "net/charset_decode.h"

namespace {

constexpr std::size_t kPageBytes = 2 * 1000 * 1000;

std::uint32_t next_random(std::uint32_t& seed) {
  seed = seed * 1664525 + 1013904223;
  return seed >> 8;
}

std::string windows_1252_page() {
  std::string page;
  std::uint32_t seed = 1;
  static constexpr char kAccents[] = "\xE9\xE8\xE0\xE7\xF4\xEA\xFB\x80\x92\x93\x94";
  while (page.size() < kPageBytes) {
    const std::uint32_t r = next_random(seed) % 100;
    if (r < 6) {
      page += kAccents[r % (sizeof kAccents - 1)];
    } else if (r < 20) {
      page += ' ';
    } else {
      page += static_cast<char>('a' + r % 26);
    }
  }
  return page;
}

std::string gb18030_page() {
  std::string utf8;
  std::uint32_t seed = 2;
  while (utf8.size() < kPageBytes * 3 / 2) {
    const std::uint32_t r = next_random(seed) % 100;
    if (r < 8) {
      utf8 += "<p class=\"x\">";
    } else if (r < 12) {
      utf8 += "\xEF\xBC\x8C";  // full-width comma
    } else {
      karvelo::json::append_utf8(utf8, 0x4E00 + next_random(seed) % 0x51A6);
    }
  }
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("gb18030", &error);
  std::u16string utf16(utf8.size(), u'\0');
  UConverter* utf8_converter = ucnv_open("UTF-8", &error);
  const int32_t units = ucnv_toUChars(utf8_converter, reinterpret_cast<UChar*>(utf16.data()),
                                      static_cast<int32_t>(utf16.size()), utf8.data(),
                                      static_cast<int32_t>(utf8.size()), &error);
  std::string page(static_cast<std::size_t>(units) * 4, '\0');
  const int32_t length =
      ucnv_fromUChars(converter, page.data(), static_cast<int32_t>(page.size()),
                      reinterpret_cast<const UChar*>(utf16.data()), units, &error);
  page.resize(U_SUCCESS(error) ? static_cast<std::size_t>(length) : 0);
  page.resize(std::min(page.size(), kPageBytes));
  ucnv_close(utf8_converter);
  ucnv_close(converter);
  return page;
}

void decode_page(benchmark::State& state, const std::string& page,
                 karvelo::net::Encoding encoding) {
  for (auto _ : state) {
    std::string text = karvelo::net::decode_text(page, encoding);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_DecodeWindows1252(benchmark::State& state) {
  static const std::string page = windows_1252_page();
  decode_page(state, page, karvelo::net::Encoding::kWindows1252);
}
BENCHMARK(BM_DecodeWindows1252)->Unit(benchmark::kMillisecond);

void BM_DecodeGb18030(benchmark::State& state) {
  static const std::string page = gb18030_page();
  decode_page(state, page, karvelo::net::Encoding::kGb18030);
}
BENCHMARK(BM_DecodeGb18030)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
