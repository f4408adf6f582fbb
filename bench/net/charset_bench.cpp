// Decoding a 2 MB page of windows-1252 (French-like text: mostly ASCII, some accents) and
// one of GB18030 (Chinese text in HTML markup), as the web page fetch decodes a body.
// Reports bytes per second of input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "net/encodings/charset_decode.h"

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

// Hanzi from GB2312's rows (leads 0xB0-0xF7, trails 0xA1-0xFE, all mapped) in markup, with
// full-width commas.
std::string gb18030_page() {
  std::string page;
  std::uint32_t seed = 2;
  while (page.size() < kPageBytes) {
    const std::uint32_t r = next_random(seed) % 100;
    if (r < 8) {
      page += "<p class=\"x\">";
    } else if (r < 12) {
      page += "\xA3\xAC";
    } else {
      page += static_cast<char>(0xB0 + next_random(seed) % 72);
      page += static_cast<char>(0xA1 + next_random(seed) % 94);
    }
  }
  page.resize(kPageBytes);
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
