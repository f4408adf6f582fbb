// The Hugging Face records: the reading rule over each record's key table, then what the
// generated mutations do not show (values as read, the forms of Status, the order of missing
// keys).
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fixtures.h"
#include "hub/records/huggingface_model.h"
#include "hub/records/huggingface_search.h"

namespace karvelo::hub_test {
namespace {

namespace hf = karvelo::hub::huggingface;

// Checks how the Hugging Face answer types are read from JSON, first by running each key table
// through check_record and then by parsing chosen texts and comparing fields. Several later tests
// take a table's members, change or erase some, turn them back into object text and parse that, so
// they depend on the fixture values. Where a read must fail, outcome gives the error message to
// compare, or "accepted" if the text was read.
TEST(HuggingFaceRecords, FollowTheReadingRule) {
  check_record<hf::Sibling>(sibling_case());
  check_record<hf::ModelData>(model_data_case());
  check_record<hf::WidgetData>(widget_data_case());
  check_record<hf::Gguf>(gguf_case());
  check_record<hf::CardData>(card_data_case());
  check_record<hf::TransformersInfo>(transformers_info_case());
  check_record<hf::Root>(root_case());
}

TEST(ModelData, ReadsTheFixtureInBothForms) {
  // Passing the full field count gives the array form a value for every key, so both rounds must
  // produce the same model.
  for (const std::string& text : {object_text(model_data_case()),
                                  array_text(model_data_case(), model_data_case().fields.size())}) {
    SCOPED_TRACE(text);
    const auto model = json::parse<hf::ModelData>(text);
    ASSERT_TRUE(model.ok()) << model.error().message();
    EXPECT_EQ(model->model_id, "TheBloke/Llama-2-7B-GGUF");
    EXPECT_EQ(model->underscore_id, "64f5b2d1e0a1");
    EXPECT_EQ(model->likes, 1893u);
    EXPECT_EQ(model->trending_score, 12.5f);
    EXPECT_EQ(model->downloads, 105223u);
    // Comparing whole variants also checks which alternative is held: the bool false is not equal
    // to a text.
    EXPECT_EQ(model->gated.form, (std::variant<std::string, bool>(false)));
    EXPECT_EQ(model->tags, (std::vector<std::string>{"gguf", "llama", "text-generation"}));
    ASSERT_EQ(model->siblings.size(), 2u);
    EXPECT_EQ(model->siblings[1].rfilename, "README.md");
    EXPECT_EQ(model->created_at, "2023-09-04T17:10:22.000Z");
  }
}

TEST(ModelData, StatusFormsAndNumbers) {
  Members members = members_of(model_data_case());
  auto read = [&](const std::string& key, const std::string& value) {
    // Each call changes its own copy, so one replaced value does not carry over into the next
    // check.
    Members changed = members;
    for (auto& [k, v] : changed) {
      if (k == key) v = value;
    }
    const auto model = json::parse<hf::ModelData>(object_text(changed));
    EXPECT_TRUE(model.ok()) << key << ": " << value;
    // A failed read returns a default model, so the remaining checks still run.
    return model.ok() ? *model : hf::ModelData{};
  };
  EXPECT_EQ(read("gated", R"("")").gated.form, (std::variant<std::string, bool>(std::string())));
  EXPECT_EQ(read("gated", R"("m\u0061nual")").gated.form,
            (std::variant<std::string, bool>(std::string("manual"))));
  EXPECT_EQ(read("gated", "true").gated.form, (std::variant<std::string, bool>(true)));
  EXPECT_EQ(read("trendingScore", "7").trending_score, 7.0f);
  EXPECT_EQ(read("trendingScore", "-2.5").trending_score, -2.5f);
  // 1e39 lies beyond the largest float, about 3.4e38, and reads as infinity, not as an error. At
  // the other end 1e-50 is too small for a float and reads as 0.
  EXPECT_EQ(read("trendingScore", "1e39").trending_score, std::numeric_limits<float>::infinity());
  EXPECT_EQ(read("trendingScore", "-1e39").trending_score, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(read("trendingScore", "1e-50").trending_score, 0.0f);
  // This and the next value are the largest that u32 and u64 can hold.
  EXPECT_EQ(read("likes", "4294967295").likes, 4294967295u);
  EXPECT_EQ(read("downloads", "18446744073709551615").downloads, 18446744073709551615u);
  EXPECT_EQ(read("siblings", "[]").siblings.size(), 0u);
  // The first element is in array form and the second has the unknown key size; the read succeeds
  // only if both are accepted.
  EXPECT_EQ(
      read("siblings", R"([["a.gguf"],{"rfilename":"b.gguf","size":1}])").siblings[0].rfilename,
      "a.gguf");
}

TEST(ModelData, MissingKeysAreNamedInDeclarationOrder) {
  Members members = members_of(model_data_case());
  // Only likes is reported, because it is declared before siblings and the error names one key.
  std::erase_if(members, [](const auto& m) { return m.first == "likes" || m.first == "siblings"; });
  EXPECT_EQ(outcome<hf::ModelData>(object_text(members)), "missing field `likes`");
}

TEST(Gguf, ArrayFormAndEmptyTexts) {
  // By position, total is 1, architecture is null and context_length is 256; the last three nulls
  // are the template and the two tokens.
  const auto gguf = json::parse<hf::Gguf>("[1,null,256,null,null,null]");
  ASSERT_TRUE(gguf.ok()) << gguf.error().message();
  EXPECT_EQ(gguf->total, 1u);
  EXPECT_EQ(gguf->context_length, 256u);
  EXPECT_FALSE(gguf->architecture.has_value());

  const auto zeros = json::parse<hf::Gguf>(R"({"total":0,"context_length":0})");
  ASSERT_TRUE(zeros.ok());
  EXPECT_FALSE(zeros->chat_template || zeros->bos_token || zeros->eos_token);
  // Keys match by exact case, so Total does not fill total.
  EXPECT_EQ(outcome<hf::Gguf>(R"({"Total":1,"context_length":2})"), "missing field `total`");
  // A whole number written as 512.0 is still floating point and is refused for u32.
  EXPECT_EQ(outcome<hf::Gguf>(R"({"total":1,"context_length":512.0})"),
            "invalid type: floating point `512.0`, expected u32");
}

TEST(Root, OptionalRecordsAndLists) {
  Members members = members_of(root_case());
  for (auto& [key, value] : members) {
    if (key == "cardData") value = "{}";
    if (key == "transformersInfo") value = R"({"auto_model":null})";
    // The four entries are an object with an unknown key, an empty object, and two in array form,
    // the last with a null text.
    if (key == "widgetData") value = R"([{"text":"a","x":1},{},["b"],[null]])";
  }
  const auto root = json::parse<hf::Root>(object_text(members));
  ASSERT_TRUE(root.ok()) << root.error().message();
  ASSERT_TRUE(root->card_data.has_value());
  EXPECT_FALSE(root->card_data->license || root->card_data->language || root->card_data->tags);
  ASSERT_TRUE(root->transformers_info.has_value());
  EXPECT_FALSE(root->transformers_info->auto_model.has_value());
  ASSERT_EQ(root->widget_data->size(), 4u);
  EXPECT_EQ((*root->widget_data)[0].text, "a");
  EXPECT_FALSE((*root->widget_data)[1].text.has_value());
  EXPECT_EQ((*root->widget_data)[2].text, "b");
  EXPECT_EQ(root->likes, 5000000000u);
  EXPECT_EQ(root->gguf.context_length, 4096u);
  EXPECT_EQ(root->gated.form, (std::variant<std::string, bool>(std::string("auto"))));

  // With the first and last keys both gone, the error names the first.
  std::erase_if(members,
                [](const auto& m) { return m.first == "_id" || m.first == "usedStorage"; });
  EXPECT_EQ(outcome<hf::Root>(object_text(members)), "missing field `_id`");
}

// A card as its author wrote it: a text where the format allows a list (and a list where it
// allows a text) reads; a field of any other form is dropped and the rest of the card stays.
TEST(CardData, ReadsEachFieldInTheFormsTheCardFormatAllows) {
  const auto card = json::parse<hf::CardData>(
      R"({"language":"en","base_model":["a/b","c/d"],"license":["mit","apache-2.0"],)"
      R"("tags":"gguf","datasets":[{"name":"x"}],"metrics":7,"pipeline_tag":["text"],)"
      R"("library_name":"gguf"})");
  ASSERT_TRUE(card.ok()) << card.error().message();
  EXPECT_EQ(card->language, (std::vector<std::string>{"en"}));
  EXPECT_EQ(card->base_model, (std::vector<std::string>{"a/b", "c/d"}));
  EXPECT_EQ(card->license, (std::vector<std::string>{"mit", "apache-2.0"}));
  EXPECT_EQ(card->tags, (std::vector<std::string>{"gguf"}));
  // An optional equals an empty vector only when it holds one, so a dropped field reads as present
  // but empty, not as unset.
  EXPECT_EQ(card->datasets, std::vector<std::string>{}) << "a list of records is dropped";
  EXPECT_EQ(card->metrics, std::vector<std::string>{});
  // A list given to a text field leaves an empty text; its first element is not used.
  EXPECT_EQ(card->pipeline_tag, "");
  EXPECT_EQ(card->library_name, "gguf");
  EXPECT_NE(outcome<hf::CardData>(R"({"language":[1,)"), "accepted") << "malformed JSON fails";
}

}  // namespace
}  // namespace karvelo::hub_test
