// RepoSearchRequest and RepoCriterion: the JSON body of the ModelScope repository search (page
// 1 of 20 entries, sort order "Default", the criterion "libraries" "contains" "gguf", the
// search text as "Name"). Only ever written, every field always present. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/declared_form.h"
#include "json/value.h"

namespace karvelo::hub {

struct RepoCriterion {
  std::string category;
  std::string predicate;
  std::vector<std::string> values;
};

constexpr auto json_record(json::For<RepoCriterion>) {
  return json::record("RepoCriterion",                                         //
                      json::required("category", &RepoCriterion::category),    //
                      json::required("predicate", &RepoCriterion::predicate),  //
                      json::required("values", &RepoCriterion::values));
}

struct RepoSearchRequest {
  std::int32_t page_size = 20;
  std::int32_t page_number = 1;
  std::string sort_by = "Default";
  std::string target;
  std::vector<RepoCriterion> criterion;
  std::vector<json::JsonValue> single_criterion;
  std::string name;  // the search text, unchanged
};

constexpr auto json_record(json::For<RepoSearchRequest>) {
  return json::record("RepoSearchRequest",                                            //
                      json::required("PageSize", &RepoSearchRequest::page_size),      //
                      json::required("PageNumber", &RepoSearchRequest::page_number),  //
                      json::required("SortBy", &RepoSearchRequest::sort_by),          //
                      json::required("Target", &RepoSearchRequest::target),           //
                      json::required("Criterion", &RepoSearchRequest::criterion),     //
                      json::required("SingleCriterion", &RepoSearchRequest::single_criterion),
                      json::required("Name", &RepoSearchRequest::name));
}

// The search for GGUF repositories whose name matches `keyword`.
inline RepoSearchRequest gguf_repo_search(std::string keyword) {
  RepoSearchRequest request;
  request.criterion.push_back({"libraries", "contains", {"gguf"}});
  request.name = std::move(keyword);
  return request;
}

}  // namespace karvelo::hub
