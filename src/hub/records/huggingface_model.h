// The records of a Hugging Face model detail answer: Root (the answer about one repository) and
// the records it holds, WidgetData, Gguf (the hub's GGUF summary), CardData (the model card's
// metadata) and TransformersInfo, besides Sibling and Status (huggingface_search.h). Declared as
// JSON records: read from an object or from an array of the values in declaration order. Plain
// values; safe to hand between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/records/card_field.h"
#include "hub/records/huggingface_search.h"
#include "json/declared_form.h"
#include "json/read.h"

namespace karvelo::hub::huggingface {

struct WidgetData {
  std::optional<std::string> text;
};

constexpr auto json_record(json::For<WidgetData>) {
  return json::record("WidgetData",  //
                      json::optional("text", &WidgetData::text));
}

struct Gguf {
  std::uint64_t total = 0;
  std::optional<std::string> architecture;
  std::uint32_t context_length = 0;
  std::optional<std::string> chat_template;
  std::optional<std::string> bos_token;
  std::optional<std::string> eos_token;
};

constexpr auto json_record(json::For<Gguf>) {
  return json::record("Gguf",                                                   //
                      json::required("total", &Gguf::total),                    //
                      json::optional("architecture", &Gguf::architecture),      //
                      json::required("context_length", &Gguf::context_length),  //
                      json::optional("chat_template", &Gguf::chat_template),    //
                      json::optional("bos_token", &Gguf::bos_token),            //
                      json::optional("eos_token", &Gguf::eos_token));
}

// Every field is optional: an empty object is a card with nothing in it. The fields that the
// card format allows as a text or a list of texts read either (a text as a list of one); every
// field of another form than its own is skipped and left empty (card_field.h), so that no card
// refuses the answer.
struct CardData {
  std::optional<std::vector<std::string>> license;
  std::optional<std::string> license_link;
  std::optional<std::vector<std::string>> language;
  std::optional<std::vector<std::string>> base_model;
  std::optional<std::string> pipeline_tag;
  std::optional<std::string> library_name;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::vector<std::string>> datasets;
  std::optional<std::vector<std::string>> metrics;
};

constexpr auto json_record(json::For<CardData>) {
  return json::record("CardData",                                                      //
                      json::optional("license", &CardData::license, read_card_texts),  //
                      json::optional("license_link", &CardData::license_link, read_card_text),
                      json::optional("language", &CardData::language, read_card_texts),
                      json::optional("base_model", &CardData::base_model, read_card_texts),
                      json::optional("pipeline_tag", &CardData::pipeline_tag, read_card_text),
                      json::optional("library_name", &CardData::library_name, read_card_text),
                      json::optional("tags", &CardData::tags, read_card_texts),
                      json::optional("datasets", &CardData::datasets, read_card_texts),
                      json::optional("metrics", &CardData::metrics, read_card_texts));
}

struct TransformersInfo {
  std::optional<std::string> auto_model;
};

constexpr auto json_record(json::For<TransformersInfo>) {
  return json::record("TransformersInfo",  //
                      json::optional("auto_model", &TransformersInfo::auto_model));
}

// The answer about one repository. Only siblings is used afterwards (the file listing); "gguf"
// is required, so a repository without a GGUF summary is refused.
struct Root {
  std::string underscore_id;  // "_id"
  std::string id;
  bool is_private = false;
  std::optional<std::string> pipeline_tag;
  std::optional<std::string> library_name;
  std::vector<std::string> tags;
  std::uint64_t downloads = 0;
  std::uint64_t likes = 0;
  std::string model_id;
  std::optional<std::string> author;
  std::optional<std::string> sha;
  std::optional<std::string> last_modified;  // as written, not read as a date
  Status gated;
  std::optional<std::string> inference;
  bool disabled = false;
  std::optional<std::vector<WidgetData>> widget_data;
  std::optional<CardData> card_data;
  std::optional<TransformersInfo> transformers_info;
  Gguf gguf;
  std::vector<Sibling> siblings;
  std::vector<std::string> spaces;
  std::optional<std::string> created_at;  // as written, not read as a date
  std::uint64_t used_storage = 0;
};

constexpr auto json_record(json::For<Root>) {
  return json::record("Root",                                                        //
                      json::required("_id", &Root::underscore_id),                   //
                      json::required("id", &Root::id),                               //
                      json::required("private", &Root::is_private),                  //
                      json::optional("pipeline_tag", &Root::pipeline_tag),           //
                      json::optional("library_name", &Root::library_name),           //
                      json::required("tags", &Root::tags),                           //
                      json::required("downloads", &Root::downloads),                 //
                      json::required("likes", &Root::likes),                         //
                      json::required("modelId", &Root::model_id),                    //
                      json::optional("author", &Root::author),                       //
                      json::optional("sha", &Root::sha),                             //
                      json::optional("lastModified", &Root::last_modified),          //
                      json::required("gated", &Root::gated),                         //
                      json::optional("inference", &Root::inference),                 //
                      json::required("disabled", &Root::disabled),                   //
                      json::optional("widgetData", &Root::widget_data),              //
                      json::optional("cardData", &Root::card_data),                  //
                      json::optional("transformersInfo", &Root::transformers_info),  //
                      json::required("gguf", &Root::gguf),                           //
                      json::required("siblings", &Root::siblings),                   //
                      json::required("spaces", &Root::spaces),                       //
                      json::optional("createdAt", &Root::created_at),                //
                      json::required("usedStorage", &Root::used_storage));
}

}  // namespace karvelo::hub::huggingface
