// The records of a Hugging Face model search answer: ModelData (one model of the answer's array),
// Sibling (one file of a repository) and Status (the value of "gated", a text or a boolean).
// Sibling and Status are also held by the model detail answer (huggingface_model.h). Declared as
// JSON records: read from an object or from an array of the values in declaration order. Plain
// values; safe to hand between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/declared_form.h"
#include "json/read.h"

namespace karvelo::hub::huggingface {

// Whether and how a repository is gated: any text (the empty one included) or a boolean. Only
// the JSON type of the value tells the forms apart; any other value is refused with "data did
// not match any variant of untagged enum Status".
struct Status {
  std::variant<std::string, bool> form;
};

inline Status json_read(json::For<Status>, json::Source& src) {
  return {json::read_untagged<std::string, bool>(src, "Status")};
}

// One file of a model repository.
struct Sibling {
  std::string rfilename;  // the file's path inside the repository
};

constexpr auto json_record(json::For<Sibling>) {
  return json::record("Sibling",  //
                      json::required("rfilename", &Sibling::rfilename));
}

// One model of a search answer. Only model_id is used afterwards (the search result's
// "repo_id"); the other fields are read to their types so that a faulty answer is refused.
struct ModelData {
  std::string underscore_id;  // "_id"
  std::string id;
  std::optional<std::string> author;
  Status gated;
  std::optional<std::string> inference;
  std::optional<std::string> last_modified;  // as written, not read as a date
  std::uint32_t likes = 0;
  float trending_score = 0;  // any number: one beyond float's range is held as an infinity
  bool is_private = false;
  std::optional<std::string> sha;
  std::uint64_t downloads = 0;
  std::vector<std::string> tags;
  std::optional<std::string> pipeline_tag;
  std::optional<std::string> created_at;  // as written, not read as a date
  std::string model_id;
  std::vector<Sibling> siblings;
};

constexpr auto json_record(json::For<ModelData>) {
  return json::record("ModelData",                                                //
                      json::required("_id", &ModelData::underscore_id),           //
                      json::required("id", &ModelData::id),                       //
                      json::optional("author", &ModelData::author),               //
                      json::required("gated", &ModelData::gated),                 //
                      json::optional("inference", &ModelData::inference),         //
                      json::optional("lastModified", &ModelData::last_modified),  //
                      json::required("likes", &ModelData::likes),                 //
                      json::required("trendingScore", &ModelData::trending_score,
                                     json::read_nearest_float),                  //
                      json::required("private", &ModelData::is_private),         //
                      json::optional("sha", &ModelData::sha),                    //
                      json::required("downloads", &ModelData::downloads),        //
                      json::required("tags", &ModelData::tags),                  //
                      json::optional("pipeline_tag", &ModelData::pipeline_tag),  //
                      json::optional("createdAt", &ModelData::created_at),       //
                      json::required("modelId", &ModelData::model_id),           //
                      json::required("siblings", &ModelData::siblings));
}

}  // namespace karvelo::hub::huggingface
