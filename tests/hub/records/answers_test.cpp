// The readers of whole hub answers: the body rule (one value, then only whitespace), the values
// the hub client takes, failures with their positions, the nesting limit through kept values and
// skipping of undeclared values of any depth on a small stack.
#include "hub/records/answers.h"

#include <gtest/gtest.h>

#include <string>

#include "app/large_stack_thread.h"
#include "fixtures.h"

namespace karvelo::hub_test {
namespace {

using hub::read_huggingface_model_answer;
using hub::read_huggingface_search_answer;
using hub::read_modelscope_files_answer;
using hub::read_modelscope_search_answer;

template <class R>
std::string message(const R& result) {
  return result.ok() ? "accepted" : result.error().message();
}

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// A search answer around one model object.
std::string search_answer(const std::string& model) {
  return R"({"Code":0,"Data":{"Model":{"Models":[)" + model +
         R"(],"TotalCount":1}},"Success":true})";
}

std::string model_with(const std::string& key, const std::string& value) {
  Members members = members_of(repo_model_detail_case());
  members.push_back({key, value});
  if (key == "OpenAiSwingDeployInfo")
    std::erase_if(members, [&](const auto& m) { return m.first == key && m.second != value; });
  return object_text(members);
}

TEST(HuggingFaceSearchAnswer, ListsTheModelsInOrder) {
  const std::string model = object_text(model_data_case());
  std::string second = model;
  second.replace(second.find("TheBloke/Llama-2-7B-GGUF\",\"siblings"), 8, "Someone1");
  const auto models = read_huggingface_search_answer(" [" + model + ",\n" + second + "]\r\n\t ");
  ASSERT_TRUE(models.ok()) << models.error().message();
  ASSERT_EQ(models->size(), 2u);
  EXPECT_EQ((*models)[0].model_id, "TheBloke/Llama-2-7B-GGUF");
  EXPECT_EQ((*models)[1].model_id, "Someone1/Llama-2-7B-GGUF");

  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {"[]", "accepted"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"[]x", "trailing characters at line 1 column 3"},
      {R"(["x"])", "invalid type: string \"x\", expected struct ModelData at line 1 column 4"},
      {"[null]", "invalid type: null, expected struct ModelData at line 1 column 5"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"[" + model + ",{}]",
       "missing field `_id` at line 1 column " + std::to_string(model.size() + 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(message(read_huggingface_search_answer(c.body)), c.message);
  }
}

TEST(HuggingFaceModelAnswer, GivesTheFileList) {
  const auto root = read_huggingface_model_answer(object_text(root_case()) + "\n");
  ASSERT_TRUE(root.ok()) << root.error().message();
  ASSERT_EQ(root->siblings.size(), 2u);
  EXPECT_EQ(root->siblings[1].rfilename, "llama-2-7b.Q4_K_M.gguf");

  Members members = members_of(root_case());
  std::erase_if(members, [](const auto& m) { return m.first == "gguf"; });
  const std::string no_gguf = object_text(members);
  EXPECT_EQ(message(read_huggingface_model_answer(no_gguf)),
            "missing field `gguf` at line 1 column " + std::to_string(no_gguf.size()));
  EXPECT_EQ(message(read_huggingface_model_answer(R"({"_id":"a","_id":"b"})")),
            "duplicate field `_id` at line 1 column 16");
}

TEST(ModelScopeSearchAnswer, GivesThePathsAndNames) {
  const auto answer = read_modelscope_search_answer(object_text(repo_root_case()));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  ASSERT_EQ(answer->data.model.models.size(), 1u);
  const auto& model = answer->data.model.models[0];
  EXPECT_EQ(model.path + "/" + model.name, "qwen/Qwen2-7B-Instruct-GGUF");
  EXPECT_EQ(answer->data.filed_agg->tags.size(), 2u);

  // The least an answer may hold, with a failed status: it is read like any other.
  const auto least = read_modelscope_search_answer(
      R"({"Code":-1,"Data":{"Model":{"Models":[],"TotalCount":0},"FiledAgg":null},"Success":false})");
  ASSERT_TRUE(least.ok()) << least.error().message();
  EXPECT_TRUE(least->data.model.models.empty());
  EXPECT_FALSE(least->data.filed_agg || least->data.source || least->message);

  const RecordCase& data = repo_data_case();
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {"[200," + object_text(data) + ",null,null,true]", "accepted"},
      {"[200," + object_text(data) + ",null,null]",
       "invalid length 4, expected struct RepoRoot with 5 elements at line 1 column " +
           std::to_string(object_text(data).size() + 16)},
      {R"({"Code":"200"})", "invalid type: string \"200\", expected i32 at line 1 column 13"},
      {"{\n  \"code\": 200,\n  \"Success\": true\n}", "missing field `Code` at line 4 column 1"},
      {R"({"Code":0,"Data":null})",
       "invalid type: null, expected struct RepoData at line 1 column 21"},
      {R"({"Code":0,"Data":{"Model":{"Models":null}}})",
       "invalid type: null, expected a sequence at line 1 column 40"},
      {search_answer(object_text(repo_model_detail_case()) + ",[]"),
       "invalid type: sequence, expected struct RepoModelDetail at line 1 column " +
           std::to_string(object_text(repo_model_detail_case()).size() + 39)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(message(read_modelscope_search_answer(c.body)), c.message);
  }
}

TEST(ModelScopeFilesAnswer, GivesNamesPathsAndSizes) {
  const auto answer = read_modelscope_files_answer(object_text(files_root_case()));
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_FALSE(answer->success);
  ASSERT_EQ(answer->data.files.size(), 1u);
  EXPECT_EQ(answer->data.files[0].name, "qwen2-7b-q4_k_m.gguf");
  EXPECT_EQ(answer->data.files[0].size, 4683073536u);

  EXPECT_EQ(message(read_modelscope_files_answer(R"({"Code":0,"Data":"x","Success":true})")),
            "invalid type: string \"x\", expected struct FilesData at line 1 column 20");
  EXPECT_EQ(
      message(read_modelscope_files_answer(
          R"({"Code":0,"Data":{"Files":[],"IsVisual":0,"LatestCommitter":null},"Success":true})")),
      "invalid type: null, expected struct FilesLatestCommitter at line 1 column 64");
}

TEST(HubAnswers, NestingLimitCountsKeptValues) {
  // The envelope, its payload, the page, the model list and the model take five levels.
  const std::string kept_127 = search_answer(model_with("zKept", nested(122)));
  EXPECT_EQ(message(read_modelscope_search_answer(kept_127)), "accepted");
  const std::string kept_128 = search_answer(model_with("zKept", nested(123)));
  EXPECT_EQ(read_modelscope_search_answer(kept_128).error().description(),
            "recursion limit exceeded");

  // The deployment record takes one more, its kept recommendation the rest.
  const auto deploy = [](std::size_t levels) {
    return search_answer(
        model_with("OpenAiSwingDeployInfo", R"({"Order":1,"Recommend":)" + nested(levels) + "}"));
  };
  EXPECT_EQ(message(read_modelscope_search_answer(deploy(121))), "accepted");
  EXPECT_EQ(read_modelscope_search_answer(deploy(122)).error().description(),
            "recursion limit exceeded");
}

TEST(HubAnswers, DeepUndeclaredValuesAreSkippedOnASmallStack) {
  const std::string deep = nested(1'000'000);
  Members file = members_of(files_file_case());
  file.insert(file.begin() + 3, {"zDeep", deep});
  const std::string files_answer = R"({"Code":0,"Data":{"Files":[)" + object_text(file) +
                                   R"(],"IsVisual":1,"LatestCommitter":)" +
                                   object_text(files_latest_committer_case()) +
                                   R"(},"Success":true})";
  const std::string kept_answer = search_answer(model_with("zDeep", deep));

  // A recursive reading of a million levels would need hundreds of megabytes of stack; kept
  // values stop at the nesting limit, which fits in one megabyte also with sanitizers.
  std::string files_outcome, kept_outcome, name;
  const auto run = app::run_on_large_stack("deep-read", 1 << 20, [&] {
    const auto files = read_modelscope_files_answer(files_answer);
    files_outcome = message(files);
    if (files.ok()) name = files->data.files.at(0).name;
    // A kept value counts its depth, so the model record stops at the limit.
    kept_outcome = read_modelscope_search_answer(kept_answer).error().description();
  });
  ASSERT_EQ(run, app::LargeStackRun::kReturned);
  EXPECT_EQ(files_outcome, "accepted");
  EXPECT_EQ(name, "qwen2-7b-q4_k_m.gguf");
  EXPECT_EQ(kept_outcome, "recursion limit exceeded");
}

TEST(HubAnswers, ModelsAreReadIndependently) {
  const std::string first = model_with("Shared", "1");
  const std::string second = model_with("Shared", "[2]");
  const auto answer =
      read_modelscope_search_answer(R"({"Code":0,"Data":{"Model":{"Models":[)" + first + "," +
                                    second + R"(],"TotalCount":2}},"Success":true})");
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  const auto& models = answer->data.model.models;
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].extra_fields.at("Shared").number_text(), "1");
  EXPECT_EQ(models[1].extra_fields.at("Shared").as_array().size(), 1u);

  // One faulty model fails the whole answer.
  Members bad = members_of(repo_model_detail_case());
  std::erase_if(bad, [](const auto& m) { return m.first == "Tasks"; });
  EXPECT_EQ(
      read_modelscope_search_answer(R"({"Code":0,"Data":{"Model":{"Models":[)" + first + "," +
                                    object_text(bad) + R"(],"TotalCount":2}},"Success":true})")
          .error()
          .description(),
      "missing field `Tasks`");
}

}  // namespace
}  // namespace karvelo::hub_test
