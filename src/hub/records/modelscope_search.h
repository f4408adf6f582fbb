// The records of a ModelScope repository search answer: the envelope RepoRoot, its payload
// RepoData, the facet counts RepoFiledAgg (five lists of RepoCountValue, lower-case keys) and
// RepoModel, the page of found models (RepoModelDetail, modelscope_model.h). Read from an object
// or from an array of the values in declaration order. Plain values; safe to hand between
// threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/records/modelscope_envelope.h"
#include "hub/records/modelscope_model.h"
#include "json/declared_form.h"
#include "json/read.h"

namespace karvelo::hub::modelscope {

// One value of a search facet and the number of models that have it.
struct RepoCountValue {
  std::int32_t count = 0;
  std::string value;
};

constexpr auto json_record(json::For<RepoCountValue>) {
  return json::record("RepoCountValue",                                 //
                      json::required("Count", &RepoCountValue::count),  //
                      json::required("Value", &RepoCountValue::value));
}

struct RepoFiledAgg {
  std::vector<RepoCountValue> language;
  std::vector<RepoCountValue> libraries;
  std::vector<RepoCountValue> license;
  std::vector<RepoCountValue> model_type;
  std::vector<RepoCountValue> tags;
};

constexpr auto json_record(json::For<RepoFiledAgg>) {
  return json::record("RepoFiledAgg",                                           //
                      json::required("language", &RepoFiledAgg::language),      //
                      json::required("libraries", &RepoFiledAgg::libraries),    //
                      json::required("license", &RepoFiledAgg::license),        //
                      json::required("model_type", &RepoFiledAgg::model_type),  //
                      json::required("tags", &RepoFiledAgg::tags));
}

struct RepoModel {
  std::vector<RepoModelDetail> models;  // in the order of the answer
  std::int32_t total_count = 0;
};

constexpr auto json_record(json::For<RepoModel>) {
  return json::record("RepoModel",                                   //
                      json::required("Models", &RepoModel::models),  //
                      json::required("TotalCount", &RepoModel::total_count));
}

struct RepoData {
  std::optional<RepoFiledAgg> filed_agg;
  RepoModel model;
  std::optional<std::string> source;
  std::optional<std::string> target;
};

constexpr auto json_record(json::For<RepoData>) {
  return json::record("RepoData",                                        //
                      json::optional("FiledAgg", &RepoData::filed_agg),  //
                      json::required("Model", &RepoData::model),         //
                      json::optional("Source", &RepoData::source),       //
                      json::optional("Target", &RepoData::target));
}

template <>
inline constexpr std::string_view kEnvelopeName<RepoData> = "RepoRoot";

using RepoRoot = Envelope<RepoData>;

}  // namespace karvelo::hub::modelscope
