// The hand-written key tables and values of the hub answer records.
#include "fixtures.h"

namespace karvelo::hub_test {
namespace {

// Builds, for each hub answer record, a table of its keys with a type word, a presence flag and
// one valid value written as JSON text. Each function keeps its table in a function-local static,
// so the first call builds it and later calls return the same object, valid until the program
// ends. A record that contains another calls that one's function while its own table is being
// built and splices the resulting object text into its value. The calls run from outer records to
// inner ones and must never form a circle.
constexpr bool kRequired = true;
// A missing required key fails the read with a message naming it, while an optional key may be
// missing or null. The two names keep the presence column from looking like one of the JSON values
// beside it.
constexpr bool kOptional = false;

}  // namespace

// The raw string's outer quotes and parentheses are C++ delimiters, so R"("a")" yields three
// characters, the letter and its two JSON quotes. Without the inner pair the value would not be
// valid JSON text. Numbers, booleans and null need no inner quotes.
const RecordCase& sibling_case() {
  static const RecordCase c{"Sibling",
                            {{"rfilename", "text", kRequired, R"("llama-2-7b.Q4_K_M.gguf")"}}};
  // Callers share this one const object. A test that needs other values edits its own Members
  // instead.
  return c;
}

// The gated row holds the bool form of Status, while the root table holds a text, so the two
// tables cover both forms. The likes row is u32 here but u64 in the root table: the root's
// 5000000000 is above 4294967295 and would not fit this field. The ModelData test repeats several
// of these values as literals, so a change here has to be made there too.
const RecordCase& model_data_case() {
  // The siblings value joins two array elements, the object text of the sibling table and a
  // hand-written README.md entry. The opening bracket comes from the first string and the closing
  // one from the last, so edit them as a pair. A new required key in Sibling reaches the first
  // entry by itself but must be added to the second by hand.
  static const RecordCase c{
      "ModelData",
      {
          {"_id", "text", kRequired, R"("64f5b2d1e0a1")"},
          {"id", "text", kRequired, R"("TheBloke/Llama-2-7B-GGUF")"},
          {"author", "text", kOptional, R"("TheBloke")"},
          {"gated", "Status", kRequired, "false"},
          {"inference", "text", kOptional, R"("explicit-opt-out")"},
          {"lastModified", "text", kOptional, R"("2023-10-14T18:36:21.000Z")"},
          {"likes", "u32", kRequired, "1893"},
          {"trendingScore", "f32", kRequired, "12.5"},
          {"private", "bool", kRequired, "false"},
          {"sha", "text", kOptional, R"("b4e04e128f421c93a5f1e34ac4d7ca9b0af47b80")"},
          {"downloads", "u64", kRequired, "105223"},
          {"tags", "texts", kRequired, R"(["gguf","llama","text-generation"])"},
          {"pipeline_tag", "text", kOptional, R"("text-generation")"},
          {"createdAt", "text", kOptional, R"("2023-09-04T17:10:22.000Z")"},
          {"modelId", "text", kRequired, R"("TheBloke/Llama-2-7B-GGUF")"},
          {"siblings", "records:Sibling", kRequired,
           "[" + object_text(sibling_case()) + R"(,{"rfilename":"README.md"}])"},
      }};
  return c;
}

// The only key is optional, so {} is a valid WidgetData too. The root table puts brackets around
// this object's text because the type word there is records, a list, and not record.
const RecordCase& widget_data_case() {
  static const RecordCase c{"WidgetData",
                            {{"text", "text", kOptional, R"("My name is Julien and I like to")"}}};
  return c;
}

// The total of 6738415616 is above the 32-bit limit of 4294967295, so only a 64-bit field can
// return it. Row order matters as well: the array form matches values by position, with total
// first, architecture second and context_length third.
const RecordCase& gguf_case() {
  // Only the two numbers are required, so {"total":0,"context_length":0} is already a complete
  // record. The double braces in chat_template are plain characters inside a JSON text, and
  // nothing here expands them.
  static const RecordCase c{"Gguf",
                            {
                                {"total", "u64", kRequired, "6738415616"},
                                {"architecture", "text", kOptional, R"("llama")"},
                                {"context_length", "u32", kRequired, "4096"},
                                {"chat_template", "text", kOptional, R"("{{ bos_token }}")"},
                                {"bos_token", "text", kOptional, R"("<s>")"},
                                {"eos_token", "text", kOptional, R"("</s>")"},
                            }};
  return c;
}

// The card type words are looser than text and texts. A card texts field takes either a single
// text or a list, and the rows use both spellings: license is "llama2" while language is
// ["en","fr"]. A value of an unsuitable form empties its own field and does not fail the record.
const RecordCase& card_data_case() {
  // With every row optional, {} is a valid card, which the Root test uses to get a card that is
  // present but has nothing set.
  static const RecordCase c{
      "CardData",
      {
          {"license", "card texts", kOptional, R"("llama2")"},
          {"license_link", "card text", kOptional, R"("LICENSE.txt")"},
          {"language", "card texts", kOptional, R"(["en","fr"])"},
          {"base_model", "card texts", kOptional, R"("meta-llama/Llama-2-7b")"},
          {"pipeline_tag", "card text", kOptional, R"("text-generation")"},
          {"library_name", "card text", kOptional, R"("transformers")"},
          {"tags", "card texts", kOptional, R"(["facebook","meta"])"},
          {"datasets", "card texts", kOptional, R"(["wikitext"])"},
          {"metrics", "card texts", kOptional, R"("accuracy")"},
      }};
  return c;
}

// The root table takes this text without brackets, since record:TransformersInfo is a single
// object. A null auto_model gives a record that is present with an unset field, which is not the
// same as transformersInfo itself being null.
const RecordCase& transformers_info_case() {
  static const RecordCase c{"TransformersInfo",
                            {{"auto_model", "text", kOptional, R"("AutoModel")"}}};
  return c;
}

// The rows follow the record's declaration order, which decides the key that a missing-field error
// names: with _id and usedStorage both gone, it is _id. The likes and usedStorage values both
// exceed 4294967295, so they need 64-bit fields. Among the embedded single records gguf is
// required, while cardData and transformersInfo may be left out.
const RecordCase& root_case() {
  // Both siblings entries are written by hand instead of coming from the sibling table, so a new
  // required key in Sibling must be added to each. The widgetData value is built from its table's
  // text and follows that table without edits.
  static const RecordCase c{
      "Root",
      {
          {"_id", "text", kRequired, R"("64f5b2d1e0a1")"},
          {"id", "text", kRequired, R"("TheBloke/Llama-2-7B-GGUF")"},
          {"private", "bool", kRequired, "false"},
          {"pipeline_tag", "text", kOptional, R"("text-generation")"},
          {"library_name", "text", kOptional, R"("transformers")"},
          {"tags", "texts", kRequired, R"(["gguf","llama"])"},
          {"downloads", "u64", kRequired, "105223"},
          {"likes", "u64", kRequired, "5000000000"},
          {"modelId", "text", kRequired, R"("TheBloke/Llama-2-7B-GGUF")"},
          {"author", "text", kOptional, R"("TheBloke")"},
          {"sha", "text", kOptional, R"("b4e04e128f421c93")"},
          {"lastModified", "text", kOptional, R"("2023-10-14T18:36:21.000Z")"},
          {"gated", "Status", kRequired, R"("auto")"},
          {"inference", "text", kOptional, R"("explicit-opt-out")"},
          {"disabled", "bool", kRequired, "false"},
          {"widgetData", "records:WidgetData", kOptional,
           "[" + object_text(widget_data_case()) + "]"},
          {"cardData", "record:CardData", kOptional, object_text(card_data_case())},
          {"transformersInfo", "record:TransformersInfo", kOptional,
           object_text(transformers_info_case())},
          {"gguf", "record:Gguf", kRequired, object_text(gguf_case())},
          {"siblings", "records:Sibling", kRequired,
           R"([{"rfilename":".gitattributes"},{"rfilename":"llama-2-7b.Q4_K_M.gguf"}])"},
          {"spaces", "texts", kRequired, R"(["someone/llama-chat"])"},
          {"createdAt", "text", kOptional, R"("2023-09-04T17:10:22.000Z")"},
          {"usedStorage", "u64", kRequired, "72195035200"},
      }};
  return c;
}

// Count is signed, so -1 is as valid as 42. The row order is also the order of the array form: in
// [-1,""] the first position is Count and the second is Value. Swapping the rows would break that
// hand-written pair in the aggregate table.
const RecordCase& repo_count_value_case() {
  static const RecordCase c{"RepoCountValue",
                            {
                                {"Count", "i32", kRequired, "42"},
                                {"Value", "text", kRequired, R"("zh")"},
                            }};
  return c;
}

// The lists for language, license and tags share one text and so hold the same two entries, while
// libraries and model_type are empty. An empty list satisfies a required key, because presence is
// about the key and not the number of elements.
const RecordCase& repo_filed_agg_case() {
  // This list mixes the two forms a record can take: an object with Count 42 and Value "zh", then
  // the positional array [-1,""]. It must stand before the static table, whose initializer reads
  // it. Later calls build the text again but leave the table as it is.
  const std::string counts = "[" + object_text(repo_count_value_case()) + R"(,[-1,""]])";
  static const RecordCase c{"RepoFiledAgg",
                            {
                                {"language", "records:RepoCountValue", kRequired, counts},
                                {"libraries", "records:RepoCountValue", kRequired, "[]"},
                                {"license", "records:RepoCountValue", kRequired, counts},
                                {"model_type", "records:RepoCountValue", kRequired, "[]"},
                                {"tags", "records:RepoCountValue", kRequired, counts},
                            }};
  return c;
}

// Recommend has the type word value, which goes with JSON of differing shapes across these tables:
// objects, lists, a text and a bare true. Here it is an object whose Gpu list mixes a text and a
// number, which a list of texts could not describe.
const RecordCase& repo_open_ai_swing_deploy_info_case() {
  static const RecordCase c{"RepoOpenAiSwingDeployInfo",
                            {
                                {"Order", "i32", kRequired, "3"},
                                {"Recommend", "value", kOptional, R"({"Gpu":["A10",24]})"},
                            }};
  return c;
}

// IsHot is an i32 although IsLeaf and IsExhibition beside it are bools, so 1 and true are not
// interchangeable: each value has to match the type word of its row. The -5 in Sorting needs a
// signed field. WidgetConfig is a text whose content is {}, and its quotes keep it from being an
// object.
const RecordCase& repo_task_case() {
  // ParentTask is a value and not a record:RepoTask, so the table need not call its own function.
  // Such a call would re-enter the initialization of this static while it is still running, which
  // C++ leaves undefined. The Id inside ParentTask agrees with ParentId, both 3.
  static const RecordCase c{"RepoTask",
                            {
                                {"ChineseName", "text", kOptional, R"("文本生成")"},
                                {"Description", "text", kOptional, R"("Generates text")"},
                                {"DomainName", "text", kOptional, R"("nlp")"},
                                {"Id", "i32", kRequired, "17"},
                                {"IsExhibition", "bool", kRequired, "true"},
                                {"IsHot", "i32", kRequired, "1"},
                                {"IsLeaf", "bool", kRequired, "true"},
                                {"IsLoginRequired", "bool", kRequired, "false"},
                                {"IsRetrieval", "bool", kRequired, "false"},
                                {"Level", "i32", kRequired, "2"},
                                {"Name", "text", kOptional, R"("text-generation")"},
                                {"ParentId", "i32", kRequired, "3"},
                                {"ParentTask", "value", kOptional, R"({"Id":3,"Name":"nlp"})"},
                                {"Sorting", "i32", kRequired, "-5"},
                                {"SupportWidgets", "bool", kRequired, "true"},
                                {"TypicalModel", "text", kOptional, R"("qwen/Qwen2-7B")"},
                                {"WidgetConfig", "text", kOptional, R"("{}")"},
                                {"WidgetValidator", "text", kOptional, R"("")"},
                            }};
  return c;
}

// IsCertification is the text "1" here but an i32 in the model detail table, so a row copied
// between the two needs its type word checked. Status is a plain number, unrelated to the Status
// type word of the Hugging Face tables. InitAdminMembers holds two names in one text and is not a
// list. The Gmt times are texts, unlike the integer times in the model detail table.
const RecordCase& repo_organization_case() {
  static const RecordCase c{"RepoOrganization",
                            {
                                {"ApplyFailureReason", "text", kOptional, R"("")"},
                                {"ApplyReason", "text", kOptional, R"("research")"},
                                {"Avatar", "text", kOptional, R"("https://example.org/a.png")"},
                                {"CreateCompetition", "bool", kRequired, "false"},
                                {"CreatedBy", "text", kOptional, R"("admin")"},
                                {"Description", "text", kOptional, R"("A lab")"},
                                {"DisplayUrl", "text", kOptional, R"("https://example.org")"},
                                {"Email", "text", kOptional, R"("lab@example.org")"},
                                {"FromSite", "text", kOptional, R"("modelscope")"},
                                {"FullName", "text", kOptional, R"("Example Lab")"},
                                {"GithubAddress", "text", kOptional, R"("example-lab")"},
                                {"GmtCreated", "text", kOptional, R"("2023-01-02 03:04:05")"},
                                {"GmtModified", "text", kOptional, R"("2024-01-02 03:04:05")"},
                                {"Id", "i32", kRequired, "7001"},
                                {"InitAdminMembers", "text", kOptional, R"("alice,bob")"},
                                {"IsApply", "bool", kRequired, "true"},
                                {"IsCertification", "text", kOptional, R"("1")"},
                                {"Mobile", "text", kOptional, R"("")"},
                                {"Name", "text", kOptional, R"("examplelab")"},
                                {"Path", "text", kOptional, R"("examplelab")"},
                                {"Roles", "value", kOptional, R"(["owner"])"},
                                {"Status", "i32", kRequired, "0"},
                                {"SubscribeVo", "value", kOptional, R"({"Subscribed":false})"},
                                {"Type", "i32", kRequired, "1"},
                            }};
  return c;
}

// This is the only table that passes a further value after its rows, the closing false; the others
// leave that member of RecordCase at its default. Several flags such as IsHot and IsOnline are i32
// with 0 or 1, while AlreadyStar and IsNewModel are bools, so check the type word before changing
// a value.
const RecordCase& repo_model_detail_case() {
  // A values row holds a list whose elements may differ in type: Metrics has a number, a text, a
  // null and an object, and the null counts, giving four entries. In ReadMeContent the raw string
  // keeps \n as a backslash and a letter, which JSON then reads as a newline. An ordinary literal
  // would put a real line break inside the JSON string, which JSON forbids.
  static const RecordCase c{
      "RepoModelDetail",
      {
          {"AigcType", "text", kOptional, R"("LLM")"},
          {"AlreadyStar", "bool", kRequired, "false"},
          {"ApplyMeta", "text", kOptional, R"("")"},
          {"ApprovalMode", "i32", kRequired, "1"},
          {"ApprovalNotifyEmail", "text", kOptional, R"("owner@example.org")"},
          {"Avatar", "text", kOptional, R"("https://example.org/m.png")"},
          {"Backbone", "texts", kRequired, R"(["transformer"])"},
          {"BaseModel", "texts", kRequired, "[]"},
          {"BaseModelRelation", "text", kOptional, R"("quantized")"},
          {"CardReady", "i32", kRequired, "1"},
          {"CardUnreadyReason", "text", kOptional, R"("")"},
          {"CertificationCreateBy", "text", kOptional, R"("")"},
          {"CertificationCreatedTime", "i64", kRequired, "1700000000"},
          {"ChineseName", "text", kOptional, R"("通义千问")"},
          {"CoverImages", "texts", kRequired, R"(["c1.png"])"},
          {"CreatedBy", "text", kOptional, R"("qwen")"},
          {"CreatedTime", "i64", kRequired, "1710815618"},
          {"DashSdkParameter", "text", kOptional, R"("")"},
          {"DemoAvailable", "i32", kRequired, "0"},
          {"DemoUnavailableReason", "text", kOptional, R"("no demo")"},
          {"Description", "text", kOptional, R"("Qwen2 7B in GGUF")"},
          {"Domain", "texts", kRequired, R"(["nlp"])"},
          {"Downloads", "i32", kRequired, "123456"},
          {"ExampleCodeAvailable", "i32", kRequired, "1"},
          {"ExampleCodeUnavailableReason", "text", kOptional, R"("")"},
          {"Frameworks", "texts", kRequired, R"(["pytorch"])"},
          {"FromSite", "text", kOptional, R"("modelscope")"},
          {"Id", "i32", kRequired, "98231"},
          {"Integrating", "i32", kRequired, "0"},
          {"IntegrationFailureLog", "text", kOptional, R"("")"},
          {"IntegrationFailureReason", "text", kOptional, R"("")"},
          {"IsAccessible", "i32", kRequired, "1"},
          {"IsCertification", "i32", kRequired, "0"},
          {"IsHot", "i32", kRequired, "1"},
          {"IsNewModel", "bool", kRequired, "true"},
          {"IsOnline", "i32", kRequired, "1"},
          {"IsPreTrain", "i32", kRequired, "0"},
          {"IsPublished", "i32", kRequired, "1"},
          {"IsTop", "i32", kRequired, "0"},
          {"Language", "texts", kRequired, R"(["zh","en"])"},
          {"LastUpdatedTime", "i64", kRequired, "1718000000"},
          {"Libraries", "texts", kRequired, R"(["gguf"])"},
          {"License", "text", kOptional, R"("apache-2.0")"},
          {"Meta", "text", kOptional, R"("{}")"},
          {"Metrics", "values", kRequired, R"([1,"bleu",null,{"acc":0.5}])"},
          {"ModelRevisions", "value", kOptional, R"({"master":"abc"})"},
          {"ModelTools", "text", kOptional, R"("")"},
          {"ModelType", "texts", kRequired, R"(["qwen2"])"},
          {"MuseInfo", "value", kOptional, "[]"},
          {"Name", "text", kRequired, R"("Qwen2-7B-Instruct-GGUF")"},
          {"NewVersion", "text", kOptional, R"("")"},
          {"OpenAiSwingDeployInfo", "record:RepoOpenAiSwingDeployInfo", kRequired,
           object_text(repo_open_ai_swing_deploy_info_case())},
          {"Organization", "record:RepoOrganization", kRequired,
           object_text(repo_organization_case())},
          {"PaiModelGalleryUrl", "value", kOptional, R"("https://example.org/pai")"},
          {"PaiSdkParameter", "value", kOptional, "{}"},
          {"Path", "text", kRequired, R"("qwen")"},
          {"ProtectedMode", "i32", kRequired, "2"},
          {"ReadMeContent", "text", kOptional, R"("# Qwen2\n")"},
          {"ReadMeTips", "value", kOptional, R"("read me first")"},
          {"Revision", "text", kRequired, R"("master")"},
          {"Stars", "i32", kRequired, "88"},
          {"Studios", "values", kRequired, R"(["studio-a"])"},
          {"SupportApiInference", "bool", kRequired, "false"},
          {"SupportDashDeployment", "i32", kRequired, "1"},
          {"SupportDashInference", "i32", kRequired, "0"},
          {"SupportDashTraining", "i32", kRequired, "0"},
          {"SupportExperience", "i32", kRequired, "1"},
          {"SupportFinetuning", "i32", kRequired, "0"},
          {"SupportFlexTrain", "i32", kRequired, "0"},
          {"SupportInference", "text", kOptional, R"("txt2txt")"},
          {"SupportPaiModelGallery", "value", kOptional, "true"},
          {"SupportPaiSdk", "i32", kRequired, "0"},
          {"SwingDeployInfo", "value", kOptional, R"({"Region":"cn-hangzhou"})"},
          {"Tags", "texts", kRequired, R"(["chat","gguf"])"},
          {"Tasks", "records:RepoTask", kRequired, "[" + object_text(repo_task_case()) + "]"},
          {"Tools", "values", kRequired, "[]"},
          {"TriggerWords", "value", kOptional, R"(["hi"])"},
          {"Visibility", "i32", kRequired, "5"},
          {"VisionFoundation", "text", kOptional, R"("")"},
          {"widgets", "values", kRequired, R"([{"task":"chat"}])"},
      },
      false};
  return c;
}

// The detail text already contains its organization, deploy info and task, so one pair of brackets
// turns it into a list of one. TotalCount is 1 to agree with that, but nothing here links the two:
// another entry needs the count changed by hand.
const RecordCase& repo_model_case() {
  static const RecordCase c{"RepoModel",
                            {
                                {"Models", "records:RepoModelDetail", kRequired,
                                 "[" + object_text(repo_model_detail_case()) + "]"},
                                {"TotalCount", "i32", kRequired, "1"},
                            }};
  return c;
}

// FiledAgg is optional and Model is required, so an answer without the aggregates still reads
// while one without the model list fails.
const RecordCase& repo_data_case() {
  static const RecordCase c{
      "RepoData",
      {
          {"FiledAgg", "record:RepoFiledAgg", kOptional, object_text(repo_filed_agg_case())},
          {"Model", "record:RepoModel", kRequired, object_text(repo_model_case())},
          {"Source", "text", kOptional, R"("search")"},
          {"Target", "text", kOptional, R"("")"},
      }};
  return c;
}

// The first call here builds the whole chain below it, through RepoData and RepoModel down to the
// details, and Data holds all of it as one text. A wrong value in an inner table therefore spoils
// each outer fixture too, so look for the innermost record that fails first.
const RecordCase& repo_root_case() {
  static const RecordCase c{
      "RepoRoot",
      {
          {"Code", "i32", kRequired, "200"},
          {"Data", "record:RepoData", kRequired, object_text(repo_data_case())},
          {"Message", "text", kOptional, R"("success")"},
          {"RequestId", "text", kOptional, R"("7f3c-11ee")"},
          {"Success", "bool", kRequired, "true"},
      }};
  return c;
}

// The -1 in CreatedAt could not be held by an unsigned field. The two commit dates differ by one,
// which lets them be told apart. ParentIds is a list of texts, so even a single parent keeps its
// brackets.
const RecordCase& files_latest_committer_case() {
  static const RecordCase c{"FilesLatestCommitter",
                            {
                                {"AuthorEmail", "text", kOptional, R"("a@example.org")"},
                                {"AuthorName", "text", kOptional, R"("Alice")"},
                                {"AuthoredDate", "i64", kRequired, "1718000000"},
                                {"CommittedDate", "i64", kRequired, "1718000001"},
                                {"CommitterEmail", "text", kOptional, R"("b@example.org")"},
                                {"CommitterName", "text", kOptional, R"("Bob")"},
                                {"CreatedAt", "i64", kRequired, "-1"},
                                {"Id", "text", kOptional, R"("9f1e2d3c")"},
                                {"Message", "text", kOptional, R"("upload q4_k_m")"},
                                {"ParentIds", "texts", kRequired, R"(["8e0d1c2b"])"},
                                {"ShortId", "text", kOptional, R"("9f1e2d3")"},
                                {"Title", "text", kOptional, R"("upload")"},
                            }};
  return c;
}

// Size is 4683073536, above 4294967295, and needs a 64-bit field. Mode consists of digits in
// quotes because its type is text; a bare 33188 would be a JSON number. Name, Path, Revision,
// Sha256 and Type are required texts, unlike the committer record, where every text is optional.
const RecordCase& files_file_case() {
  static const RecordCase c{"FilesFile",
                            {
                                {"CommitMessage", "text", kOptional, R"("upload")"},
                                {"CommittedDate", "i64", kRequired, "1718000001"},
                                {"CommitterName", "text", kOptional, R"("Bob")"},
                                {"InCheck", "bool", kRequired, "false"},
                                {"IsLFS", "bool", kRequired, "true"},
                                {"Mode", "text", kRequired, R"("33188")"},
                                {"Name", "text", kRequired, R"("qwen2-7b-q4_k_m.gguf")"},
                                {"Path", "text", kRequired, R"("gguf/qwen2-7b-q4_k_m.gguf")"},
                                {"Revision", "text", kRequired, R"("9f1e2d3c")"},
                                {"Sha256", "text", kRequired, R"("e3b0c44298fc1c14")"},
                                {"Size", "u64", kRequired, "4683073536"},
                                {"Type", "text", kRequired, R"("blob")"},
                            }};
  return c;
}

// Files is a list and gets brackets, while LatestCommitter is a single record and must not. Since
// a record can also be read from an array, brackets there would put the whole committer object in
// the position of its first key, AuthorEmail.
const RecordCase& files_data_case() {
  static const RecordCase c{
      "FilesData",
      {
          {"Files", "records:FilesFile", kRequired, "[" + object_text(files_file_case()) + "]"},
          {"IsVisual", "i32", kRequired, "0"},
          {"LatestCommitter", "record:FilesLatestCommitter", kRequired,
           object_text(files_latest_committer_case())},
      }};
  return c;
}

// Message is a bare null, which is valid for an optional key; in quotes it would be a text of four
// letters. Success is false although Code is 200 and Data is complete, and the table ties none of
// these rows to another.
const RecordCase& files_root_case() {
  static const RecordCase c{
      "FilesRoot",
      {
          {"Code", "i32", kRequired, "200"},
          {"Data", "record:FilesData", kRequired, object_text(files_data_case())},
          {"Message", "text", kOptional, "null"},
          {"RequestId", "text", kOptional, R"("7f3c-11ef")"},
          {"Success", "bool", kRequired, "false"},
      }};
  return c;
}

}  // namespace karvelo::hub_test
