// The ModelScope records: the reading rule over each record's key table, then what the
// generated mutations do not show (the model record's kept entries, nested records in their
// array forms, the order of missing keys, values as read).
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "hub/records/modelscope_files.h"
#include "hub/records/modelscope_search.h"
#include "json/writer.h"

namespace karvelo::hub_test {
namespace {

namespace ms = karvelo::hub::modelscope;

// Reads JSON texts into the ModelScope records and compares the result, or the exact refusal text,
// with what is expected. The first test hands each record's case table to check_record, which
// generates the mutations. Most of the later tests turn such a table into a Members list, edit the
// copy through with and without, join it again with object_text and parse it. Where a refusal is
// expected, outcome reduces the parse to one string, so a change in the reader's wording shows up
// here as a failure. The last test bypasses parsing and asks field_index directly how keys map to
// field positions.
TEST(ModelScopeRecords, FollowTheReadingRule) {
  check_record<ms::RepoCountValue>(repo_count_value_case());
  check_record<ms::RepoFiledAgg>(repo_filed_agg_case());
  check_record<ms::RepoOpenAiSwingDeployInfo>(repo_open_ai_swing_deploy_info_case());
  check_record<ms::RepoTask>(repo_task_case());
  check_record<ms::RepoOrganization>(repo_organization_case());
  check_record<ms::RepoModelDetail>(repo_model_detail_case());
  check_record<ms::RepoModel>(repo_model_case());
  check_record<ms::RepoData>(repo_data_case());
  check_record<ms::RepoRoot>(repo_root_case());
  check_record<ms::FilesLatestCommitter>(files_latest_committer_case());
  check_record<ms::FilesFile>(files_file_case());
  check_record<ms::FilesData>(files_data_case());
  check_record<ms::FilesRoot>(files_root_case());
}

// Takes the list by value, so the caller's members stay as they were and calls can be nested. The
// value is raw JSON text: a string needs its own quotes, as in R"("")". A key that is not in the
// list changes nothing, so a misspelt key would leave the valid text under test.
Members with(Members members, const std::string& key, const std::string& value) {
  for (auto& [k, v] : members) {
    if (k == key) v = value;
  }
  return members;
}

// Drops each member whose key is listed, repeats included, and ignores listed keys that are
// absent. Keys are compared as written, before any JSON escape is decoded.
Members without(Members members, std::initializer_list<std::string_view> keys) {
  std::erase_if(members, [&](const auto& m) {
    for (std::string_view key : keys) {
      if (m.first == key) return true;
    }
    return false;
  });
  return members;
}

TEST(RepoModelDetail, KeepsUndeclaredEntriesWithTheirLastValue) {
  Members members = members_of(repo_model_detail_case());
  // The first "Extra" goes in front of the declared keys and the second behind them, so the two
  // values are far apart in the text and 5 must give way to the later list.
  members.insert(members.begin(), {"Extra", "5"});
  members.push_back({"Widgets", R"({"w":[true]})"});
  members.push_back({"Extra", R"([1,"two",null])"});
  // The first é is put in the key as UTF-8 by the C++ compiler, while the doubled backslash leaves
  // the second as a JSON escape. The lookup below finds the entry only if the reader stores the
  // decoded key.
  members.push_back({"\u00e9t\\u00e9", "1.50"});
  const auto model = json::parse<ms::RepoModelDetail>(object_text(members));
  ASSERT_TRUE(model.ok()) << model.error().message();
  // Four members were added under three distinct keys. The capitalised "Widgets" counts as
  // undeclared because matching respects letter case.
  ASSERT_EQ(model->extra_fields.size(), 3u);
  EXPECT_EQ(json::to_json(model->extra_fields.at("Extra")), R"([1,"two",null])");
  EXPECT_EQ(json::to_json(model->extra_fields.at("Widgets")), R"({"w":[true]})");
  // The trailing zero survives, so a kept number is written back with its original digits and not
  // as 1.5.
  EXPECT_EQ(json::to_json(model->extra_fields.at("\u00e9t\u00e9")), "1.50");
  EXPECT_EQ(model->path + "/" + model->name, "qwen/Qwen2-7B-Instruct-GGUF");
  EXPECT_EQ(model->downloads, 123456);
  EXPECT_TRUE(model->is_new_model);
  EXPECT_EQ(model->support_inference, "txt2txt");
  EXPECT_EQ(json::to_json(model->metrics), R"([1,"bleu",null,{"acc":0.5}])");
  ASSERT_EQ(model->tasks.size(), 1u);
  EXPECT_EQ(model->tasks[0].sorting, -5);
  EXPECT_EQ(model->organization.id, 7001);
  EXPECT_EQ(json::to_json(*model->open_ai_swing_deploy_info.recommend), R"({"Gpu":["A10",24]})");

  // "widgets" stays required beside its capitalised twin.
  EXPECT_EQ(outcome<ms::RepoModelDetail>(object_text(without(members, {"widgets"}))),
            "missing field `widgets`");
}

TEST(RepoModelDetail, OnlyTheRequiredKeys) {
  Members members;
  for (const FieldCase& f : repo_model_detail_case().fields) {
    if (f.required) members.emplace_back(f.key, f.value);
  }
  // Pins the number of required keys in the table, so a field that changes between required and
  // optional is noticed here.
  ASSERT_EQ(members.size(), 49u);
  const auto model = json::parse<ms::RepoModelDetail>(object_text(members));
  ASSERT_TRUE(model.ok()) << model.error().message();
  // The condition is false only when all three optional fields are unset.
  EXPECT_FALSE(model->aigc_type || model->model_revisions || model->vision_foundation);
  EXPECT_TRUE(model->extra_fields.empty());

  // With two keys gone, the refusal names the one declared first, whatever the order in the call:
  // "Tags" comes before "widgets", which is the last field.
  EXPECT_EQ(outcome<ms::RepoModelDetail>(object_text(without(members, {"Tags", "widgets"}))),
            "missing field `Tags`");
  EXPECT_EQ(outcome<ms::RepoModelDetail>(object_text(without(members, {"Metrics", "Name"}))),
            "missing field `Metrics`");
  // A required key must be present, but its text may be empty: the path "qwen" and an empty name
  // join to "qwen/".
  const auto unnamed =
      json::parse<ms::RepoModelDetail>(object_text(with(members, "Name", R"("")")));
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(unnamed->path + "/" + unnamed->name, "qwen/");
}

TEST(RepoModelDetail, NestedRecordsInTheirArrayForms) {
  const Members members = members_of(repo_model_detail_case());
  const RecordCase& org = repo_organization_case();
  // An array supplies values by position, in declaration order. In [4,null] the 4 becomes order
  // and the null leaves recommend empty.
  const auto model = json::parse<ms::RepoModelDetail>(
      object_text(with(with(members, "Organization", array_text(org, org.fields.size())),
                       "OpenAiSwingDeployInfo", "[4,null]")));
  ASSERT_TRUE(model.ok()) << model.error().message();
  EXPECT_EQ(model->organization.id, 7001);
  EXPECT_EQ(model->organization.is_certification, "1");
  EXPECT_EQ(model->open_ai_swing_deploy_info.order, 4);
  EXPECT_FALSE(model->open_ai_swing_deploy_info.recommend.has_value());

  // The object form reports the missing key by name, while the array form below reports its
  // length. An array must hold a value for both fields, so even the optional one has to be written
  // as null.
  EXPECT_EQ(outcome<ms::RepoModelDetail>(object_text(with(members, "OpenAiSwingDeployInfo", "{}"))),
            "missing field `Order`");
  EXPECT_EQ(
      outcome<ms::RepoModelDetail>(object_text(with(members, "OpenAiSwingDeployInfo", "[4]"))),
      "invalid length 1, expected struct RepoOpenAiSwingDeployInfo with 2 elements");
  // A task that lacks a required key fails the model with the task's own refusal.
  EXPECT_EQ(outcome<ms::RepoModelDetail>(object_text(with(members, "Tasks", R"([{"Id":1}])"))),
            "missing field `IsExhibition`");
}

TEST(RepoTask, KeepsParentTaskAsItCame) {
  const Members members = members_of(repo_task_case());
  // An object, a string and a list are tried in turn. Each must be written back character for
  // character, including the 2.50 that a conversion to double would shorten.
  for (const char* kept : {R"({"Id":3,"Name":"nlp"})", R"("nlp")", "[1,2.50]"}) {
    const auto task = json::parse<ms::RepoTask>(object_text(with(members, "ParentTask", kept)));
    ASSERT_TRUE(task.ok()) << task.error().message();
    EXPECT_EQ(json::to_json(*task->parent_task), kept);
  }
  // Zero is an ordinary value here and must not be taken for an absent one.
  const auto task = json::parse<ms::RepoTask>(object_text(with(members, "IsHot", "0")));
  ASSERT_TRUE(task.ok());
  EXPECT_EQ(task->is_hot, 0);
  EXPECT_EQ(task->chinese_name, "文本生成");
}

TEST(RepoOrganization, MissingKeysInDeclarationOrder) {
  const Members members = members_of(repo_organization_case());
  // "Id" is declared before "Type", so it is the one reported when both are missing.
  EXPECT_EQ(outcome<ms::RepoOrganization>(object_text(without(members, {"Id", "Type"}))),
            "missing field `Id`");
  // A repeated key is met before the closing brace, so it is reported first.
  Members repeated = without(members, {"Type"});
  repeated.push_back({"Email", R"("x")"});
  EXPECT_EQ(outcome<ms::RepoOrganization>(object_text(repeated)), "duplicate field `Email`");
}

TEST(FilesRecords, ValuesAsRead) {
  const auto data = json::parse<ms::FilesData>(object_text(files_data_case()));
  ASSERT_TRUE(data.ok()) << data.error().message();
  ASSERT_EQ(data->files.size(), 1u);
  EXPECT_EQ(data->files[0].name, "qwen2-7b-q4_k_m.gguf");
  EXPECT_EQ(data->files[0].path, "gguf/qwen2-7b-q4_k_m.gguf");
  // This size is above 4294967295, the largest 32-bit unsigned value, so the test fails if the
  // field is narrowed to 32 bits.
  EXPECT_EQ(data->files[0].size, 4683073536u);
  EXPECT_TRUE(data->files[0].is_lfs);
  // A negative time stamp is read as it stands, which needs a signed field.
  EXPECT_EQ(data->latest_committer.created_at, -1);
  EXPECT_EQ(data->latest_committer.parent_ids, (std::vector<std::string>{"8e0d1c2b"}));

  const Members file = members_of(files_file_case());
  EXPECT_EQ(outcome<ms::FilesFile>(object_text(without(file, {"Name", "Size"}))),
            "missing field `Name`");
  EXPECT_EQ(outcome<ms::FilesFile>(object_text(without(file, {"CommittedDate", "Type"}))),
            "missing field `CommittedDate`");
  const Members commit = members_of(files_latest_committer_case());
  EXPECT_EQ(
      outcome<ms::FilesLatestCommitter>(object_text(without(commit, {"CreatedAt", "ParentIds"}))),
      "missing field `CreatedAt`");
  // An empty list still counts as present, so the first key reported is the one after "Files".
  EXPECT_EQ(outcome<ms::FilesData>(R"({"Files":[]})"), "missing field `IsVisual`");
  // An empty array is refused for its length, not for a missing field: the array form has no keys
  // to name.
  EXPECT_EQ(outcome<ms::FilesData>("[]"),
            "invalid length 0, expected struct FilesData with 3 elements");
}

TEST(RepoFiledAgg, ListsInAnyOrderAndBothForms) {
  // The keys come with "tags" first although it is declared last, and the nested records use both
  // forms: [1,"chat"] gives count 1 and value "chat" by position, while the object names "Value"
  // before "Count".
  const auto agg = json::parse<ms::RepoFiledAgg>(
      R"({"tags":[[1,"chat"]],"model_type":[],"license":[],"libraries":[],"language":[{"Value":"zh","Count":-1}]})");
  ASSERT_TRUE(agg.ok()) << agg.error().message();
  EXPECT_EQ(agg->tags[0].value, "chat");
  EXPECT_EQ(agg->language[0].count, -1);
  EXPECT_TRUE(json::parse<ms::RepoFiledAgg>("[[],[],[],[],[]]").ok());
  // Both "license" and "tags" are absent, and the earlier declared one is named.
  EXPECT_EQ(outcome<ms::RepoFiledAgg>(R"({"language":[],"libraries":[],"model_type":[]})"),
            "missing field `license`");
  // The fault inside the nested array ends the read at once, so the four lists still missing are
  // not reported.
  EXPECT_EQ(outcome<ms::RepoFiledAgg>(R"({"language":[[3]]})"),
            "invalid length 1, expected struct RepoCountValue with 2 elements");
}

TEST(KeyMatching, FieldNumbersAcrossRecords) {
  // An index is a zero-based position within one record, so the same key has a different number in
  // each record type and an index must not be carried from one to another.
  EXPECT_EQ(json::field_index<ms::FilesLatestCommitter>("Id"), 7u);
  EXPECT_EQ(json::field_index<ms::RepoOrganization>("Id"), 13u);
  EXPECT_EQ(json::field_index<ms::RepoTask>("Id"), 3u);
  EXPECT_EQ(json::field_index<ms::RepoModelDetail>("Id"), 27u);
  EXPECT_EQ(json::field_index<ms::RepoModelDetail>("widgets"), 79u);
  // An unmatched key yields the record's field count, one past the last valid index: "widgets" is
  // 79, the last of 80 fields, and "Widgets" gives 80. "Tags" against five fields gives 5 in the
  // same way.
  EXPECT_EQ(json::field_index<ms::RepoModelDetail>("Widgets"), 80u);
  EXPECT_EQ(json::field_index<ms::RepoFiledAgg>("tags"), 4u);
  EXPECT_EQ(json::field_index<ms::RepoFiledAgg>("Tags"), 5u);
  EXPECT_EQ(json::field_index<ms::FilesLatestCommitter>("Name"), 12u);
  EXPECT_EQ(json::field_index<ms::FilesRoot>("Data"), 1u);
  // Near misses of "Id": the empty key, other letter cases, a blank on either side and an extra
  // letter. None may match, so each gives the field count, 18 or 80.
  for (const char* key : {"", "ID", "id", "iD", "Id ", " Id", "Idx"}) {
    EXPECT_EQ(json::field_index<ms::RepoTask>(key), 18u) << key;
    EXPECT_EQ(json::field_index<ms::RepoModelDetail>(key), 80u) << key;
  }
}

}  // namespace
}  // namespace karvelo::hub_test
