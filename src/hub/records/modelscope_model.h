// The records of one model of a ModelScope search answer: RepoModelDetail (eighty declared keys,
// read from an object only, every undeclared entry kept) and the records it holds,
// RepoOpenAiSwingDeployInfo, RepoTask and RepoOrganization. ModelScope declares its keys in
// byte-wise order, which is the declaration order here (so "widgets" comes last). Plain values;
// safe to hand between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/declared_form.h"
#include "json/read.h"
#include "json/value.h"

namespace karvelo::hub::modelscope {

// Turns one model of a ModelScope search answer into typed values, with a json_record beside each
// struct that ties JSON keys to members. RepoModelDetail is the outer record: it holds one
// RepoOpenAiSwingDeployInfo and one RepoOrganization by value and a list of RepoTask, so those
// three come first. Required keys must be present in the held records too, or the model is
// refused; optional ones may be absent and leave their member empty. Values whose form is left
// open are held as json::JsonValue, and entries under unknown keys go to a map on the outer
// record.
struct RepoOpenAiSwingDeployInfo {
  std::int32_t order = 0;
  std::optional<json::JsonValue> recommend;  // kept as it came
};

// Unlike RepoModelDetail this record does not call object_only, so it can also be read from an
// array: "Order" first, then "Recommend".
constexpr auto json_record(json::For<RepoOpenAiSwingDeployInfo>) {
  return json::record("RepoOpenAiSwingDeployInfo",                                 //
                      json::required("Order", &RepoOpenAiSwingDeployInfo::order),  //
                      json::optional("Recommend", &RepoOpenAiSwingDeployInfo::recommend));
}

// "IsHot" is an integer, unlike the five boolean flags beside it.
struct RepoTask {
  std::optional<std::string> chinese_name;
  std::optional<std::string> description;
  std::optional<std::string> domain_name;
  // Required, as are the other plain numbers and flags of this struct. Their initial values serve
  // only a default-made RepoTask; after a successful read, a 0 or false came from the answer.
  std::int32_t id = 0;
  bool is_exhibition = false;
  std::int32_t is_hot = 0;
  bool is_leaf = false;
  bool is_login_required = false;
  bool is_retrieval = false;
  std::int32_t level = 0;
  std::optional<std::string> name;
  // Held as a bare number. Nothing here links it to the RepoTask with that id or checks that such
  // a task is in the list.
  std::int32_t parent_id = 0;
  // Held as an untyped JSON value. A std::optional<RepoTask> could not stand here, because
  // RepoTask is still incomplete inside its own definition; typing the parent would need a pointer
  // or another container.
  std::optional<json::JsonValue> parent_task;
  std::int32_t sorting = 0;
  bool support_widgets = false;
  std::optional<std::string> typical_model;
  // The widget settings are optional texts. Should the text itself contain JSON, it is not parsed
  // by this record.
  std::optional<std::string> widget_config;
  std::optional<std::string> widget_validator;
};

// Eighteen keys, ten of them required. The order matters for the array form: "Id" is the fourth
// value, after the three optional texts. Keep new keys in byte-wise order and remember that an
// insertion moves each later position by one.
constexpr auto json_record(json::For<RepoTask>) {
  return json::record("RepoTask",                                                       //
                      json::optional("ChineseName", &RepoTask::chinese_name),           //
                      json::optional("Description", &RepoTask::description),            //
                      json::optional("DomainName", &RepoTask::domain_name),             //
                      json::required("Id", &RepoTask::id),                              //
                      json::required("IsExhibition", &RepoTask::is_exhibition),         //
                      json::required("IsHot", &RepoTask::is_hot),                       //
                      json::required("IsLeaf", &RepoTask::is_leaf),                     //
                      json::required("IsLoginRequired", &RepoTask::is_login_required),  //
                      json::required("IsRetrieval", &RepoTask::is_retrieval),           //
                      json::required("Level", &RepoTask::level),                        //
                      json::optional("Name", &RepoTask::name),                          //
                      json::required("ParentId", &RepoTask::parent_id),                 //
                      json::optional("ParentTask", &RepoTask::parent_task),             //
                      json::required("Sorting", &RepoTask::sorting),                    //
                      json::required("SupportWidgets", &RepoTask::support_widgets),     //
                      json::optional("TypicalModel", &RepoTask::typical_model),         //
                      json::optional("WidgetConfig", &RepoTask::widget_config),         //
                      json::optional("WidgetValidator", &RepoTask::widget_validator));
}

// "IsCertification" is a text here, unlike in RepoModelDetail.
struct RepoOrganization {
  // Most members here are optional texts, so an organization with few details still reads. Only
  // five keys must be present: "CreateCompetition", "Id", "IsApply", "Status" and "Type".
  std::optional<std::string> apply_failure_reason;
  std::optional<std::string> apply_reason;
  std::optional<std::string> avatar;
  bool create_competition = false;
  std::optional<std::string> created_by;
  std::optional<std::string> description;
  std::optional<std::string> display_url;
  std::optional<std::string> email;
  std::optional<std::string> from_site;
  std::optional<std::string> full_name;
  std::optional<std::string> github_address;
  // Both Gmt members are texts kept as written, whereas the times in RepoModelDetail are 64-bit
  // integers. The two cannot be compared without a conversion, which this record does not provide.
  std::optional<std::string> gmt_created;
  std::optional<std::string> gmt_modified;
  std::int32_t id = 0;
  std::optional<std::string> init_admin_members;
  bool is_apply = false;
  std::optional<std::string> is_certification;
  std::optional<std::string> mobile;
  std::optional<std::string> name;
  std::optional<std::string> path;
  // Held as a JSON value, so neither a list nor an element type is imposed; code that wants to use
  // the roles must check the form first.
  std::optional<json::JsonValue> roles;
  std::int32_t status = 0;
  std::optional<json::JsonValue> subscribe_vo;
  std::int32_t type = 0;
};

// The member pointer carries the type that each key is read to, so changing a member's type in the
// struct changes what the answer must hold. "Status" and "Type" are plain integers here, with no
// enumeration that would limit their values.
constexpr auto json_record(json::For<RepoOrganization>) {
  return json::record(
      "RepoOrganization",                                                             //
      json::optional("ApplyFailureReason", &RepoOrganization::apply_failure_reason),  //
      json::optional("ApplyReason", &RepoOrganization::apply_reason),                 //
      json::optional("Avatar", &RepoOrganization::avatar),                            //
      json::required("CreateCompetition", &RepoOrganization::create_competition),     //
      json::optional("CreatedBy", &RepoOrganization::created_by),                     //
      json::optional("Description", &RepoOrganization::description),                  //
      json::optional("DisplayUrl", &RepoOrganization::display_url),                   //
      json::optional("Email", &RepoOrganization::email),                              //
      json::optional("FromSite", &RepoOrganization::from_site),                       //
      json::optional("FullName", &RepoOrganization::full_name),                       //
      json::optional("GithubAddress", &RepoOrganization::github_address),             //
      json::optional("GmtCreated", &RepoOrganization::gmt_created),                   //
      json::optional("GmtModified", &RepoOrganization::gmt_modified),                 //
      json::required("Id", &RepoOrganization::id),                                    //
      json::optional("InitAdminMembers", &RepoOrganization::init_admin_members),      //
      json::required("IsApply", &RepoOrganization::is_apply),                         //
      json::optional("IsCertification", &RepoOrganization::is_certification),         //
      json::optional("Mobile", &RepoOrganization::mobile),                            //
      json::optional("Name", &RepoOrganization::name),                                //
      json::optional("Path", &RepoOrganization::path),                                //
      json::optional("Roles", &RepoOrganization::roles),                              //
      json::required("Status", &RepoOrganization::status),                            //
      json::optional("SubscribeVo", &RepoOrganization::subscribe_vo),                 //
      json::required("Type", &RepoOrganization::type));
}

// One model of a search answer. Only name and path are used afterwards (the repository id is
// path + "/" + name). Most "Is…" and "Support…" keys are integers, not booleans; "Downloads"
// is a 32-bit integer. Entries under keys that the record does not declare are kept in
// extra_fields, a repeated key keeping its last value.
struct RepoModelDetail {
  std::optional<std::string> aigc_type;
  // One of three booleans in this struct, with is_new_model and support_api_inference. Check the
  // member's type before testing any other flag, as a neighbour with a similar name may be an
  // integer, a text or a JSON value.
  bool already_star = false;
  std::optional<std::string> apply_meta;
  std::int32_t approval_mode = 0;
  std::optional<std::string> approval_notify_email;
  std::optional<std::string> avatar;
  // The lists in this struct are plain vectors under required keys: "Backbone": [] is accepted and
  // gives an empty vector, but leaving the key out refuses the model. An empty list is therefore
  // what the answer said, not a sign of a missing key.
  std::vector<std::string> backbone;
  std::vector<std::string> base_model;
  std::optional<std::string> base_model_relation;
  // Read independently of card_unready_reason. Nothing in the record checks that the number and
  // the reason agree, so a reason may be present whatever the number is; the demo and example code
  // pairs below work the same way.
  std::int32_t card_ready = 0;
  std::optional<std::string> card_unready_reason;
  std::optional<std::string> certification_create_by;
  // Times are 64-bit while most counts and flags are 32-bit. Narrowing this would lose any value
  // above 2147483647, which a count of milliseconds since 1970 passed long ago.
  std::int64_t certification_created_time = 0;
  std::optional<std::string> chinese_name;
  std::vector<std::string> cover_images;
  std::optional<std::string> created_by;
  std::int64_t created_time = 0;
  std::optional<std::string> dash_sdk_parameter;
  std::int32_t demo_available = 0;
  std::optional<std::string> demo_unavailable_reason;
  std::optional<std::string> description;
  std::vector<std::string> domain;
  // Holds at most 2147483647. Since the key is bound through a member pointer, a wider range needs
  // a change of type here and no change in json_record, though users of the member would have to
  // follow.
  std::int32_t downloads = 0;
  std::int32_t example_code_available = 0;
  std::optional<std::string> example_code_unavailable_reason;
  std::vector<std::string> frameworks;
  std::optional<std::string> from_site;
  // A number of its own, which plays no part in the repository id built from path and name.
  std::int32_t id = 0;
  std::int32_t integrating = 0;
  std::optional<std::string> integration_failure_log;
  std::optional<std::string> integration_failure_reason;
  std::int32_t is_accessible = 0;
  std::int32_t is_certification = 0;
  std::int32_t is_hot = 0;
  bool is_new_model = false;
  std::int32_t is_online = 0;
  std::int32_t is_pre_train = 0;
  std::int32_t is_published = 0;
  std::int32_t is_top = 0;
  std::vector<std::string> language;
  std::int64_t last_updated_time = 0;
  std::vector<std::string> libraries;
  // A single text, with no custom reader given for it. The Hugging Face CardData passes
  // read_card_texts, which also takes a list and skips other forms; here the value is read simply
  // as a string.
  std::optional<std::string> license;
  std::optional<std::string> meta;
  // The outer form is fixed and the inner one is open: the value must be a list, but each element
  // is kept as a JSON value of any form. The members studios, tools and widgets follow the same
  // pattern.
  std::vector<json::JsonValue> metrics;
  // Open in form as well as optional: no list is demanded here, unlike metrics above. A user has
  // to test first that the member is set and then which JSON form it holds.
  std::optional<json::JsonValue> model_revisions;
  std::optional<std::string> model_tools;
  std::vector<std::string> model_type;
  std::optional<json::JsonValue> muse_info;
  // The last part of the repository id. It is required because no id can be built without it: path
  // "acme" and name "demo" give "acme/demo".
  std::string name;
  std::optional<std::string> new_version;
  // Held by value and required, so an answer without "OpenAiSwingDeployInfo" is refused although
  // nothing in it is used afterwards. The separate swing_deploy_info below is an optional JSON
  // value under its own key.
  RepoOpenAiSwingDeployInfo open_ai_swing_deploy_info;
  // Also required: a model whose answer has no "Organization" object is refused. Within it, the
  // optional texts may still be absent.
  RepoOrganization organization;
  std::optional<json::JsonValue> pai_model_gallery_url;
  std::optional<json::JsonValue> pai_sdk_parameter;
  // The first part of the repository id, in front of the slash. In a file listing, FilesFile::path
  // is a different thing: it belongs to one file, not to the repository.
  std::string path;
  std::int32_t protected_mode = 0;
  std::optional<std::string> read_me_content;
  std::optional<json::JsonValue> read_me_tips;
  std::string revision;
  std::int32_t stars = 0;
  std::vector<json::JsonValue> studios;
  bool support_api_inference = false;
  std::int32_t support_dash_deployment = 0;
  std::int32_t support_dash_inference = 0;
  std::int32_t support_dash_training = 0;
  std::int32_t support_experience = 0;
  std::int32_t support_finetuning = 0;
  std::int32_t support_flex_train = 0;
  // A text, although the members around it are integers. Presence alone says nothing about its
  // content, so compare the text and do not treat a set optional as a yes.
  std::optional<std::string> support_inference;
  std::optional<json::JsonValue> support_pai_model_gallery;
  std::int32_t support_pai_sdk = 0;
  std::optional<json::JsonValue> swing_deploy_info;
  std::vector<std::string> tags;
  // Each element is read through RepoTask's json_record, so its ten required keys apply to every
  // task in the list. An empty list is accepted.
  std::vector<RepoTask> tasks;
  std::vector<json::JsonValue> tools;
  std::optional<json::JsonValue> trigger_words;
  std::int32_t visibility = 0;
  std::optional<std::string> vision_foundation;
  std::vector<json::JsonValue> widgets;
  // Not listed among the keys of json_record but bound by keep_undeclared. An entry "Foo": 1 lands
  // here, while "Stars": 1 goes to stars and does not appear in this map. Declaring a key later
  // takes its entry out of the map, so code that looks it up here must move to the new member.
  json::JsonMap extra_fields;  // every undeclared entry
};

// To add a field, add the member and put its key at its byte-wise place: capitals sort before
// small letters, so "CertificationCreateBy" precedes "CertificationCreatedTime" ('B' before 'd')
// and "widgets" follows "VisionFoundation". The keys must match the answer's spelling, not the
// member's. object_only and keep_undeclared belong together: an entry is recognised as undeclared
// by its key, and the values of an array have none. The records held inside do not inherit either
// setting; they keep no undeclared entries of their own.
constexpr auto json_record(json::For<RepoModelDetail>) {
  return json::record(
             "RepoModelDetail",                                                                   //
             json::optional("AigcType", &RepoModelDetail::aigc_type),                             //
             json::required("AlreadyStar", &RepoModelDetail::already_star),                       //
             json::optional("ApplyMeta", &RepoModelDetail::apply_meta),                           //
             json::required("ApprovalMode", &RepoModelDetail::approval_mode),                     //
             json::optional("ApprovalNotifyEmail", &RepoModelDetail::approval_notify_email),      //
             json::optional("Avatar", &RepoModelDetail::avatar),                                  //
             json::required("Backbone", &RepoModelDetail::backbone),                              //
             json::required("BaseModel", &RepoModelDetail::base_model),                           //
             json::optional("BaseModelRelation", &RepoModelDetail::base_model_relation),          //
             json::required("CardReady", &RepoModelDetail::card_ready),                           //
             json::optional("CardUnreadyReason", &RepoModelDetail::card_unready_reason),          //
             json::optional("CertificationCreateBy", &RepoModelDetail::certification_create_by),  //
             json::required("CertificationCreatedTime",
                            &RepoModelDetail::certification_created_time),                        //
             json::optional("ChineseName", &RepoModelDetail::chinese_name),                       //
             json::required("CoverImages", &RepoModelDetail::cover_images),                       //
             json::optional("CreatedBy", &RepoModelDetail::created_by),                           //
             json::required("CreatedTime", &RepoModelDetail::created_time),                       //
             json::optional("DashSdkParameter", &RepoModelDetail::dash_sdk_parameter),            //
             json::required("DemoAvailable", &RepoModelDetail::demo_available),                   //
             json::optional("DemoUnavailableReason", &RepoModelDetail::demo_unavailable_reason),  //
             json::optional("Description", &RepoModelDetail::description),                        //
             json::required("Domain", &RepoModelDetail::domain),                                  //
             json::required("Downloads", &RepoModelDetail::downloads),                            //
             json::required("ExampleCodeAvailable", &RepoModelDetail::example_code_available),    //
             json::optional("ExampleCodeUnavailableReason",
                            &RepoModelDetail::example_code_unavailable_reason),                   //
             json::required("Frameworks", &RepoModelDetail::frameworks),                          //
             json::optional("FromSite", &RepoModelDetail::from_site),                             //
             json::required("Id", &RepoModelDetail::id),                                          //
             json::required("Integrating", &RepoModelDetail::integrating),                        //
             json::optional("IntegrationFailureLog", &RepoModelDetail::integration_failure_log),  //
             json::optional("IntegrationFailureReason",
                            &RepoModelDetail::integration_failure_reason),            //
             json::required("IsAccessible", &RepoModelDetail::is_accessible),         //
             json::required("IsCertification", &RepoModelDetail::is_certification),   //
             json::required("IsHot", &RepoModelDetail::is_hot),                       //
             json::required("IsNewModel", &RepoModelDetail::is_new_model),            //
             json::required("IsOnline", &RepoModelDetail::is_online),                 //
             json::required("IsPreTrain", &RepoModelDetail::is_pre_train),            //
             json::required("IsPublished", &RepoModelDetail::is_published),           //
             json::required("IsTop", &RepoModelDetail::is_top),                       //
             json::required("Language", &RepoModelDetail::language),                  //
             json::required("LastUpdatedTime", &RepoModelDetail::last_updated_time),  //
             json::required("Libraries", &RepoModelDetail::libraries),                //
             json::optional("License", &RepoModelDetail::license),                    //
             json::optional("Meta", &RepoModelDetail::meta),                          //
             json::required("Metrics", &RepoModelDetail::metrics),                    //
             json::optional("ModelRevisions", &RepoModelDetail::model_revisions),     //
             json::optional("ModelTools", &RepoModelDetail::model_tools),             //
             json::required("ModelType", &RepoModelDetail::model_type),               //
             json::optional("MuseInfo", &RepoModelDetail::muse_info),                 //
             json::required("Name", &RepoModelDetail::name),                          //
             json::optional("NewVersion", &RepoModelDetail::new_version),             //
             json::required("OpenAiSwingDeployInfo",
                            &RepoModelDetail::open_ai_swing_deploy_info),                         //
             json::required("Organization", &RepoModelDetail::organization),                      //
             json::optional("PaiModelGalleryUrl", &RepoModelDetail::pai_model_gallery_url),       //
             json::optional("PaiSdkParameter", &RepoModelDetail::pai_sdk_parameter),              //
             json::required("Path", &RepoModelDetail::path),                                      //
             json::required("ProtectedMode", &RepoModelDetail::protected_mode),                   //
             json::optional("ReadMeContent", &RepoModelDetail::read_me_content),                  //
             json::optional("ReadMeTips", &RepoModelDetail::read_me_tips),                        //
             json::required("Revision", &RepoModelDetail::revision),                              //
             json::required("Stars", &RepoModelDetail::stars),                                    //
             json::required("Studios", &RepoModelDetail::studios),                                //
             json::required("SupportApiInference", &RepoModelDetail::support_api_inference),      //
             json::required("SupportDashDeployment", &RepoModelDetail::support_dash_deployment),  //
             json::required("SupportDashInference", &RepoModelDetail::support_dash_inference),    //
             json::required("SupportDashTraining", &RepoModelDetail::support_dash_training),      //
             json::required("SupportExperience", &RepoModelDetail::support_experience),           //
             json::required("SupportFinetuning", &RepoModelDetail::support_finetuning),           //
             json::required("SupportFlexTrain", &RepoModelDetail::support_flex_train),            //
             json::optional("SupportInference", &RepoModelDetail::support_inference),             //
             json::optional("SupportPaiModelGallery",
                            &RepoModelDetail::support_pai_model_gallery),              //
             json::required("SupportPaiSdk", &RepoModelDetail::support_pai_sdk),       //
             json::optional("SwingDeployInfo", &RepoModelDetail::swing_deploy_info),   //
             json::required("Tags", &RepoModelDetail::tags),                           //
             json::required("Tasks", &RepoModelDetail::tasks),                         //
             json::required("Tools", &RepoModelDetail::tools),                         //
             json::optional("TriggerWords", &RepoModelDetail::trigger_words),          //
             json::required("Visibility", &RepoModelDetail::visibility),               //
             json::optional("VisionFoundation", &RepoModelDetail::vision_foundation),  //
             json::required("widgets", &RepoModelDetail::widgets))
      .object_only()
      .keep_undeclared(&RepoModelDetail::extra_fields);
}

}  // namespace karvelo::hub::modelscope
