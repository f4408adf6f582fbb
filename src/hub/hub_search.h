// Repository search and file listing on the Hugging Face and ModelScope hubs: one request per
// call, the whole answer read strictly into the hub's records and reduced to the identifiers
// or the GGUF files it names, in the hub's order. Keeps nothing between calls; safe from any
// thread (each call blocks its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/hub_error.h"
#include "hub/hub_request.h"
#include "hub/hub_settings.h"
#include "json/declared_form.h"

namespace karvelo::hub {

enum class Hub { kHuggingFace, kModelScope };

// The hub that `from` names, byte for byte ("huggingface", "modelscope"), or nothing.
std::optional<Hub> hub_named(std::string_view from);

struct RepoSearchItem {
  std::string repo_id;
};

constexpr auto json_record(json::For<RepoSearchItem>) {
  return json::record("RepoSearchItem", json::required("repo_id", &RepoSearchItem::repo_id));
}

// A listed file that is one part of a split model: its place among the parts, and the sizes of
// the parts the listing holds added up.
struct RepoFileSplit {
  std::uint32_t part = 0;  // counted from 1
  std::uint32_t parts = 0;
  std::uint64_t total_size = 0;
};

constexpr auto json_record(json::For<RepoFileSplit>) {
  return json::record("RepoFileSplit",                                 //
                      json::required("part", &RepoFileSplit::part),    //
                      json::required("parts", &RepoFileSplit::parts),  //
                      json::required("total_size", &RepoFileSplit::total_size));
}

struct RepoFileItem {
  std::string name;                      // the file's name without folders
  std::string path;                      // its path inside the repository
  std::uint64_t size = 0;                // bytes; 0 where a Hugging Face answer gives none
  std::optional<RepoFileSplit> split{};  // null for a model stored as one file
};

constexpr auto json_record(json::For<RepoFileItem>) {
  return json::record("RepoFileItem",                               //
                      json::required("name", &RepoFileItem::name),  //
                      json::required("path", &RepoFileItem::path),  //
                      json::required("size", &RepoFileItem::size),  //
                      json::optional("split", &RepoFileItem::split));
}

// The repositories with GGUF files that match `keyword`: "modelId" of each Hugging Face model,
// "Path/Name" of each ModelScope model. On Hugging Face first prints "keyword_encoded: <the
// form-encoded keyword>". Fails with the client's description of a failed request (the call's
// shutdown ends it) or of an answer that does not read whole.
HubResult<std::vector<RepoSearchItem>> search_repositories(const HubSettings& settings, Hub hub,
                                                           const std::string& keyword,
                                                           const HubCall& call = {});

// The files of the repository `repo_id` (inserted into the address as it is) whose names end
// in ".gguf" or ".GGUF", each part of a split model marked as such (RepoFileSplit). Fails as
// search_repositories does.
HubResult<std::vector<RepoFileItem>> list_gguf_files(const HubSettings& settings, Hub hub,
                                                     const std::string& repo_id,
                                                     const HubCall& call = {});

// Whether `name` ends in exactly ".gguf" or ".GGUF".
bool is_gguf_name(std::string_view name);

// The last component of `path`, "/" and "\" both separating and a leading drive prefix
// ("C:") belonging to none: "a\b.gguf" gives "b.gguf".
std::string_view last_component(std::string_view path);

}  // namespace karvelo::hub
