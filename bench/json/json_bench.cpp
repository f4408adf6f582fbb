// Reading speed of the JSON layer on a 10 MB array of hub-like records of 20 fields: into
// declared records, into a JsonValue tree, and nlohmann::json::parse on the same bytes as the
// yardstick; plus writing the records back. Single-threaded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/declared_form.h"
#include "json/parse.h"
#include "json/writer.h"

namespace {

namespace json = karvelo::json;

// The nested record of Entry's siblings list, which makes the reader handle an array of records
// inside a record.
struct File {
  std::string rfilename;
  std::uint64_t size = 0;
};

// Ties each key of the JSON text to the field that holds its value; both keys are declared as
// required.
constexpr auto json_record(json::For<File>) {
  return json::record("File", json::required("rfilename", &File::rfilename),
                      json::required("size", &File::size));
}

// The fields mix strings, flags, signed and unsigned integers of 32 and 64 bits, both
// floating-point widths, optional texts and lists, so one record exercises many kinds of value.
struct Entry {
  std::string id;
  std::string model_id;
  std::optional<std::string> author;
  bool is_private = false;
  std::uint32_t likes = 0;
  std::uint64_t downloads = 0;
  float trending_score = 0;
  std::string created_at;
  std::optional<std::string> last_modified;
  std::string sha;
  std::optional<std::string> pipeline_tag;
  std::string library_name;
  std::vector<std::string> tags;
  bool gated = false;
  bool disabled = false;
  std::int32_t code = 0;
  std::int64_t storage = 0;
  double ratio = 0;
  std::vector<File> siblings;
  std::string description;
};

// Keys and field names may differ: "private" is a C++ keyword, so its field is is_private. The
// three std::optional fields are declared with optional and the others with required; a new field
// needs its line here as well as in the struct.
constexpr auto json_record(json::For<Entry>) {
  return json::record("Entry",                                                  //
                      json::required("_id", &Entry::id),                        //
                      json::required("modelId", &Entry::model_id),              //
                      json::optional("author", &Entry::author),                 //
                      json::required("private", &Entry::is_private),            //
                      json::required("likes", &Entry::likes),                   //
                      json::required("downloads", &Entry::downloads),           //
                      json::required("trendingScore", &Entry::trending_score),  //
                      json::required("createdAt", &Entry::created_at),          //
                      json::optional("lastModified", &Entry::last_modified),    //
                      json::required("sha", &Entry::sha),                       //
                      json::optional("pipeline_tag", &Entry::pipeline_tag),     //
                      json::required("library_name", &Entry::library_name),     //
                      json::required("tags", &Entry::tags),                     //
                      json::required("gated", &Entry::gated),                   //
                      json::required("disabled", &Entry::disabled),             //
                      json::required("code", &Entry::code),                     //
                      json::required("storage", &Entry::storage),               //
                      json::required("ratio", &Entry::ratio),                   //
                      json::required("siblings", &Entry::siblings),             //
                      json::required("description", &Entry::description));
}

// Deterministic records whose text adds up to about 10 MB.
std::vector<Entry> make_entries() {
  // The fixed seed gives the same records on each run, so figures from different runs can be
  // compared.
  std::mt19937_64 random(20240319);
  auto word = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + random() % 26);
    return text;
  };
  std::vector<Entry> entries;
  std::size_t bytes = 0;
  // The limit is 10,485,760 bytes, counted over the records' own texts. The brackets and commas of
  // the surrounding array come on top, so the final text is slightly longer.
  while (bytes < 10u << 20) {
    Entry e;
    e.id = word(24);
    e.model_id = word(8) + "/" + word(16) + "-GGUF";
    // Set in about three records of four; last_modified is set in half and pipeline_tag in two of
    // three, so the readers meet these fields both filled and empty.
    if (random() % 4) e.author = word(8);
    e.is_private = random() % 2;
    e.likes = static_cast<std::uint32_t>(random() % 100000);
    // Goes up to 9,999,999,999, which does not fit in 32 bits.
    e.downloads = random() % 10000000000ull;
    // Dividing by 7 mostly gives fractions that do not end, such as 10 / 7 = 1.428571..., so the
    // number conversion gets many digits to work on.
    e.trending_score = static_cast<float>(random() % 10000) / 7.0f;
    e.created_at = "2024-03-19T03:33:38.000Z";
    if (random() % 2) e.last_modified = "2025-02-11T14:27:28.000Z";
    e.sha = word(40);
    if (random() % 3) e.pipeline_tag = "text-generation";
    e.library_name = "gguf";
    for (int i = 0; i < 6; ++i) e.tags.push_back(word(4 + random() % 8));
    e.gated = random() % 5 == 0;
    // Gives -1000 to 999, so negative numbers occur too: a remainder of 250 becomes -750.
    e.code = static_cast<std::int32_t>(random() % 2000) - 1000;
    e.storage = static_cast<std::int64_t>(random() % 100000000000ll);
    e.ratio = static_cast<double>(random() % 1000000) / 1000.0;
    // The size is a full 64-bit draw, so it can be above the largest signed 64-bit number and
    // needs the unsigned field.
    for (int i = 0; i < 4; ++i) e.siblings.push_back({word(12) + ".Q4_K_M.gguf", random()});
    // The quotes, the line break and the tab have to be escaped in JSON, and the hex bytes are
    // multi-byte UTF-8 characters. The space after the last hex escape ends it; a hex digit
    // directly behind it would be taken into the escape.
    e.description = "Quantised \"" + word(10) + "\"\n\tmodel \xC3\xA9\xE4\xB8\xAD " + word(30);
    // Writes the record once just to learn its length; this must come before the move below, which
    // empties the record.
    bytes += json::to_json(e).size();
    entries.push_back(std::move(e));
  }
  return entries;
}

// Made on the first call and kept, so all four benchmarks work from the same text and none makes
// it again.
const std::string& corpus() {
  static const std::string text = json::to_json(make_entries());
  return text;
}

// Measures reading straight into typed fields. The records are freed at the end of each round,
// inside the measured time.
void BM_KarveloRecords(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    auto entries = json::parse<std::vector<Entry>>(text);
    if (!entries.ok()) state.SkipWithError(entries.error().message().c_str());
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_KarveloRecords)->Unit(benchmark::kMillisecond);

// Reads the same bytes without a declared form, so the difference from BM_KarveloRecords shows
// what the choice of target costs.
void BM_KarveloValue(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    auto value = json::parse_value(text);
    if (!value.ok()) state.SkipWithError(value.error().message().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_KarveloValue)->Unit(benchmark::kMillisecond);

// Counts bytes in the same way as the two readers above, so the three rates can be compared
// directly.
void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = corpus();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// The records are read back from the text once before the loop, so just the writing is timed,
// including the allocation and release of the output string.
void BM_KarveloWriteRecords(benchmark::State& state) {
  const auto entries = json::parse<std::vector<Entry>>(corpus());
  for (auto _ : state) {
    std::string text = json::to_json(*entries);
    benchmark::DoNotOptimize(text);
  }
  // The written text is local to the loop, so the rate is counted on the length of the shared text
  // the records came from.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_KarveloWriteRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
