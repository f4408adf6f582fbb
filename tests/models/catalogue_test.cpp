// The catalogue installed beside the executable: one MODEL.json per model id of the page's
// built-in model menu, each a well-formed record, each an exact copy of its source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The model menu of the page: every model and tag it can offer for download.
const std::set<std::string> kCatalogueIds = {
    "deepseek-r1:distill-qwen-7b",
    "llama2:7b-chat",
    "llama3:8b-instruct",
    "llama3.1:8b",
    "llama3.2:1b",
    "llama3.2:3b",
    "mistral:7b-instruct",
    "gemma:2b",
    "gemma:7b",
    "gemma2:2b",
    "gemma2:9b",
    "qwen:4b",
    "qwen:7b",
    "qwen2:7b-instruct",
    "qwen2.5:1.5b",
    "qwen2.5:3b",
    "qwen2.5:7b",
    "phi3:3.8b",
    "phi3.5:3.8b",
    "phi4:14b",
    "yi:6b",
    "codellama:7b-instruct",
    "codegemma:7b-instruct",
    "codeqwen:7b",
};

// The resource folder is the folder of the executable; the tests run from the same folder.
fs::path installed_catalogue() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "models";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Parses `text`, failing the test on a key given twice in one object (our reader refuses it).
Json parse_without_duplicates(const std::string& text) {
  std::vector<std::set<std::string>> keys;
  auto check = [&keys](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end) keys.pop_back();
    if (event == Json::parse_event_t::key) {
      EXPECT_TRUE(keys.back().insert(parsed.get<std::string>()).second) << "twice: " << parsed;
    }
    return true;
  };
  return Json::parse(text, check);
}

bool is_text_list(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& item : value) {
    if (!item.is_string()) return false;
  }
  return true;
}

TEST(CatalogueTest, HoldsOneRecordForEveryModelOfTheMenu) {
  const fs::path root = installed_catalogue();
  std::set<std::string> ids;
  for (const auto& model : fs::directory_iterator(root)) {
    for (const auto& tag : fs::directory_iterator(model.path())) {
      const fs::path record = tag.path() / "MODEL.json";
      const std::string id =
          model.path().filename().string() + ":" + tag.path().filename().string();
      SCOPED_TRACE(id);
      ASSERT_TRUE(fs::is_regular_file(record));
      ids.insert(id);

      const std::string text = read_file(record);
      EXPECT_EQ(text, read_file(fs::path(KARVELO_CATALOGUE_SOURCE) / model.path().filename() /
                                tag.path().filename() / "MODEL.json"));
      const Json info = parse_without_duplicates(text);
      ASSERT_TRUE(info.is_object());
      std::vector<std::string> keys;
      for (const auto& [key, value] : info.items()) keys.push_back(key);
      ASSERT_EQ(keys, (std::vector<std::string>{"url", "url_cn", "filename", "license", "template",
                                                "params"}));

      const std::string filename = info["filename"].get<std::string>();
      EXPECT_EQ(fs::path(filename).filename(), filename);  // one path component
      EXPECT_TRUE(filename.ends_with(".gguf"));
      EXPECT_TRUE(info["url"].get<std::string>().starts_with("https://huggingface.co/"));
      EXPECT_TRUE(info["url"].get<std::string>().ends_with("/resolve/main/" + filename));
      EXPECT_TRUE(info["url_cn"].get<std::string>().starts_with("https://"));
      EXPECT_TRUE(info["url_cn"].get<std::string>().ends_with("/" + filename));
      EXPECT_TRUE(is_text_list(info["license"]));
      EXPECT_FALSE(info["license"].empty());
      EXPECT_TRUE(info["template"].is_string());
      EXPECT_NE(info["template"].get<std::string>().find("messages"), std::string::npos);

      const Json& params = info["params"];
      ASSERT_TRUE(params.is_object());
      ASSERT_EQ(params.size(), 1u);
      ASSERT_TRUE(is_text_list(params["stop"]));
      EXPECT_FALSE(params["stop"].empty());
      // Every token of a stop string ends a generation, so each must be one special token
      // such as "<|im_end|>", never ordinary text that would split into common tokens.
      for (const Json& stop : params["stop"]) {
        const std::string text_of_stop = stop.get<std::string>();
        EXPECT_TRUE(text_of_stop.size() > 2 && text_of_stop.front() == '<' &&
                    text_of_stop.back() == '>')
            << text_of_stop;
      }
    }
  }
  EXPECT_EQ(ids, kCatalogueIds);
}

}  // namespace
