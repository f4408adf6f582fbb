// Reading speed of the hub answer records on a 5 MB ModelScope search answer: twenty full model
// records of every key (nested organisation, tasks and deployment records, kept values, a few
// undeclared entries and a markdown read-me with escapes), repeated in the model list up to
// 5 MB, read by read_modelscope_search_answer and, as the yardstick, by nlohmann::json::parse
// on the same bytes. Single-threaded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "hub/records/answers.h"

namespace {

// Builds JSON text by hand, one object at a time, in the single buffer out_. Members go in through
// add and the object comes out through take, which leaves the buffer ready for the next one.
// Because there is only one buffer, a nested object has to be taken before the first member of its
// outer object is added.
class ModelText {
 public:
  // Keeps a reference, so the generator must outlive this object. The caller may draw from it too,
  // as model does, and every draw shifts the values that follow.
  explicit ModelText(std::mt19937_64& random) : random_(random) {}

  std::string word(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + random_() % 26);
    return text;
  }
  // The letters are a to z only, so the quoted text needs no escaping.
  std::string text(std::size_t length) { return '"' + word(length) + '"'; }
  // Gives a value from 0 to bound - 1; bound must not be zero, as it is the divisor.
  std::string integer(std::uint64_t bound) { return std::to_string(random_() % bound); }
  std::string flag() { return random_() % 2 ? "true" : "false"; }
  std::string texts(int count) {
    std::string list = "[";
    // The comma goes before every item but the first, and each item has 4 to 11 letters. A count
    // of 0 gives "[]".
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + text(4 + random_() % 8);
    return list + "]";
  }

  // One member after the previous one.
  void add(const std::string& key, const std::string& value) {
    // A length of 1 means that only the opening brace is there, so the first member gets no comma.
    // The key and the value are appended as they stand: a text value must arrive already quoted
    // and escaped.
    out_ += out_.size() > 1 ? ",\"" : "\"";
    out_ += key;
    out_ += "\":";
    out_ += value;
  }
  std::string take() {
    std::string object = out_ + "}";
    // Starting again from the brace is what lets add recognise the first member of the next
    // object.
    out_ = "{";
    return object;
  }

 private:
  std::mt19937_64& random_;
  std::string out_ = "{";
};

// Uses the shared buffer from the first member to take, so it must be called while no other object
// is half built.
std::string organization(ModelText& m) {
  const char* texts[] = {"ApplyFailureReason", "ApplyReason", "Avatar"};
  for (const char* key : texts) m.add(key, m.text(12));
  m.add("CreateCompetition", m.flag());
  for (const char* key : {"CreatedBy", "Description", "DisplayUrl", "Email", "FromSite", "FullName",
                          "GithubAddress", "GmtCreated", "GmtModified"}) {
    m.add(key, m.text(16));
  }
  m.add("Id", m.integer(100000));
  m.add("InitAdminMembers", "null");
  m.add("IsApply", m.flag());
  m.add("IsCertification", R"("1")");
  m.add("Mobile", m.text(11));
  m.add("Name", m.text(10));
  m.add("Path", m.text(10));
  m.add("Roles", R"(["owner","member"])");
  m.add("Status", "0");
  m.add("SubscribeVo", R"({"Subscribed":false,"Count":12})");
  m.add("Type", "1");
  return m.take();
}

std::string task(ModelText& m) {
  m.add("ChineseName", R"("文本生成")");
  m.add("Description", m.text(40));
  m.add("DomainName", R"("nlp")");
  m.add("Id", m.integer(1000));
  m.add("IsExhibition", m.flag());
  m.add("IsHot", m.integer(2));
  m.add("IsLeaf", m.flag());
  m.add("IsLoginRequired", m.flag());
  m.add("IsRetrieval", m.flag());
  m.add("Level", m.integer(4));
  m.add("Name", R"("text-generation")");
  m.add("ParentId", m.integer(1000));
  m.add("ParentTask", R"({"Id":3,"Name":"nlp","Level":1})");
  m.add("Sorting", m.integer(100));
  m.add("SupportWidgets", m.flag());
  m.add("TypicalModel", m.text(20));
  // The value is a JSON text held inside a JSON string, so the reader has to undo an escape at
  // each inner quote.
  m.add("WidgetConfig", R"("{\"inputs\":[{\"type\":\"text\"}]}")");
  m.add("WidgetValidator", "null");
  return m.take();
}

std::string model(ModelText& m, std::mt19937_64& random) {
  // The nested objects are finished here, before the first add for the model itself; called later,
  // their members would land in the model's half-built object.
  const std::string org = organization(m);
  // The two calls run one after the other in full, so each take returns one whole task.
  const std::string tasks = "[" + task(m) + "," + task(m) + "]";
  std::string readme = "\"# ";
  for (int i = 0; i < 40; ++i) {
    // The doubled backslashes put the escapes themselves into the JSON text: a quote arrives as
    // backslash and quote, a line end as backslash and n, since a raw line break is not allowed in
    // a JSON string. In UTF-8 each round adds 10 + 25 + 20 + 2 = 57 bytes, so forty rounds give
    // 2280 bytes.
    readme += m.word(10) + " \\\"quoted\\\" 中文说明 " + m.word(20) + "\\n";
  }
  readme += '"';
  // Adds a number below one million under the given key, for the members whose exact value does
  // not matter here.
  auto number_key = [&](const char* key) { m.add(key, m.integer(1000000)); };
  m.add("AigcType", "null");
  m.add("AlreadyStar", m.flag());
  m.add("ApplyMeta", m.text(8));
  number_key("ApprovalMode");
  m.add("ApprovalNotifyEmail", m.text(16));
  m.add("Avatar", m.text(40));
  m.add("Backbone", m.texts(2));
  m.add("BaseModel", m.texts(1));
  m.add("BaseModelRelation", R"("quantized")");
  number_key("CardReady");
  m.add("CardUnreadyReason", R"("")");
  m.add("CertificationCreateBy", "null");
  m.add("CertificationCreatedTime", "1710815618000");
  m.add("ChineseName", R"("通义千问")");
  m.add("CoverImages", m.texts(2));
  m.add("CreatedBy", m.text(8));
  m.add("CreatedTime", "1710815618");
  m.add("DashSdkParameter", "null");
  number_key("DemoAvailable");
  m.add("DemoUnavailableReason", m.text(30));
  m.add("Description", m.text(120));
  m.add("Domain", R"(["nlp"])");
  number_key("Downloads");
  number_key("ExampleCodeAvailable");
  m.add("ExampleCodeUnavailableReason", R"("")");
  m.add("Frameworks", R"(["pytorch"])");
  m.add("FromSite", R"("modelscope")");
  number_key("Id");
  number_key("Integrating");
  m.add("IntegrationFailureLog", R"("")");
  m.add("IntegrationFailureReason", R"("")");
  for (const char* key : {"IsAccessible", "IsCertification", "IsHot"}) number_key(key);
  m.add("IsNewModel", m.flag());
  for (const char* key : {"IsOnline", "IsPreTrain", "IsPublished", "IsTop"}) number_key(key);
  m.add("Language", R"(["zh","en"])");
  m.add("LastUpdatedTime", "1718000000");
  m.add("Libraries", R"(["gguf","transformers"])");
  m.add("License", R"("apache-2.0")");
  // Unlike the objects and lists around it, this is a string that contains JSON text, so it is
  // read as text with escapes.
  m.add("Meta", R"("{\"size\":\"7B\"}")");
  m.add("Metrics", R"([{"name":"mmlu","value":70.3},{"name":"ceval","value":79.1}])");
  m.add("ModelRevisions", R"([{"Revision":"master","Sha":"9f1e2d3c"}])");
  m.add("ModelTools", "null");
  m.add("ModelType", R"(["qwen2"])");
  m.add("MuseInfo", "null");
  m.add("Name", '"' + m.word(12) + "-GGUF\"");
  m.add("NewVersion", "null");
  m.add("OpenAiSwingDeployInfo", R"({"Order":1,"Recommend":{"Gpu":["A10"],"Memory":24}})");
  // The organisation was built at the top of the function and is inserted here as a finished
  // object.
  m.add("Organization", org);
  m.add("PaiModelGalleryUrl", R"("")");
  m.add("PaiSdkParameter", "null");
  m.add("Path", m.text(8));
  number_key("ProtectedMode");
  m.add("ReadMeContent", readme);
  m.add("ReadMeTips", "null");
  m.add("Revision", R"("master")");
  number_key("Stars");
  m.add("Studios", "[]");
  m.add("SupportApiInference", m.flag());
  for (const char* key : {"SupportDashDeployment", "SupportDashInference", "SupportDashTraining",
                          "SupportExperience", "SupportFinetuning", "SupportFlexTrain"}) {
    number_key(key);
  }
  m.add("SupportInference", R"("txt2txt")");
  m.add("SupportPaiModelGallery", "false");
  number_key("SupportPaiSdk");
  m.add("SwingDeployInfo", R"({"Region":"cn-hangzhou","Instances":[1,2,4]})");
  m.add("Tags", m.texts(6));
  m.add("Tasks", tasks);
  m.add("Tools", "[]");
  m.add("TriggerWords", "null");
  number_key("Visibility");
  m.add("VisionFoundation", "null");
  m.add("widgets", R"([{"task":"chat","examples":[]}])");
  // Keys the service sends beyond the declared ones are kept by the record.
  m.add("Exclusive", std::to_string(random() % 2));
  m.add("RecentDownloads", std::to_string(random() % 100000));
  return m.take();
}

const std::string& answer() {
  // Built on the first call and then kept, so both benchmarks read the same bytes and the repeated
  // calls of a benchmark function do not build it again. The fixed seed keeps the text the same
  // from run to run.
  static const std::string text = [] {
    std::mt19937_64 random(20250211);
    ModelText m(random);
    std::vector<std::string> models;
    for (int i = 0; i < 20; ++i) models.push_back(model(m, random));
    std::string list;
    std::size_t count = 0;
    // The size is tested before each append, so the list ends at 5,242,880 bytes or past it by at
    // most one model.
    while (list.size() < 5u << 20) {
      if (!list.empty()) list += ',';
      // The remainder walks the twenty models in a circle: counts 0 to 19 take each once and 20
      // starts again at the first. After the loop count is the number of models in the list, which
      // is written as TotalCount.
      list += models[count++ % models.size()];
    }
    return R"({"Code":200,"Data":{"FiledAgg":{"language":[{"Count":120,"Value":"zh"}],)"
           R"("libraries":[],"license":[],"model_type":[],"tags":[]},"Model":{"Models":[)" +
           list + R"(],"TotalCount":)" + std::to_string(count) +
           R"(},"Source":null,"Target":null},"Message":"success","RequestId":"7f3c","Success":true})";
  }();
  return text;
}

// The text is fetched before the loop, so building it is not timed. The result is destroyed at the
// end of each round, so freeing the records is part of the measured time, as freeing the tree is
// in BM_NlohmannParse.
void BM_HubRecords(benchmark::State& state) {
  const std::string& text = answer();
  for (auto _ : state) {
    auto root = karvelo::hub::read_modelscope_search_answer(text);
    // Marks the run as failed, so a refused text cannot pass for a fast reading.
    if (!root.ok()) state.SkipWithError(root.error().message().c_str());
    benchmark::DoNotOptimize(root);
  }
  // Iterations times the text's length lets the library print bytes per second, which can be
  // compared directly between the two benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HubRecords)->Unit(benchmark::kMillisecond);

// The yardstick builds a general tree of every value instead of declared records. A malformed text
// would throw here, so no result check is needed.
void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = answer();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
