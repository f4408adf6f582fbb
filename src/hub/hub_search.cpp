// The hub searches; see hub_search.h.
#include "hub/hub_search.h"

#include <cctype>
#include <map>
#include <set>

#include "app/console.h"
#include "hub/hub_request.h"
#include "hub/records/answers.h"
#include "hub/repo_search_request.h"
#include "json/writer.h"
#include "models/split_part.h"
#include "net/url/form_urlencoded.h"

namespace karvelo::hub {
namespace {

// The Hugging Face base address, its Authorization header (none for an empty token) and why a
// token that is set is not sent.
struct HuggingFaceApi {
  std::string base;
  std::vector<net::HttpHeader> headers;
  std::string token_withheld;

  AccessHint hint(AccessHint::Of of) const { return {of, token_withheld}; }
};

// The address is checked before the authorization header is built, so an endpoint that is refused
// fails here and no request carries the token to it.
HubResult<HuggingFaceApi> huggingface_api(const HubSettings& settings) {
  auto base = checked_endpoint("HF_ENDPOINT", settings.huggingface_endpoint);
  if (!base) return std::move(base).error();
  return HuggingFaceApi{std::move(base).value(), huggingface_authorization(settings),
                        settings.token_withheld};
}

HubResult<std::string> modelscope_base(const HubSettings& settings) {
  return checked_endpoint("MODELSCOPE_ENDPOINT", settings.modelscope_endpoint);
}

// Marks each part of a split model among `items`, with the sizes of the parts listed beside it
// in the same folder, under the same prefix and count, added up; the total is 0 (none known)
// unless every part of the model is listed with its size.
std::vector<RepoFileItem> with_split_parts(std::vector<RepoFileItem> items) {
  // The key that parts of one model share. Cutting the name's length off the end of the path
  // leaves the folder, so the name must be the path's tail: "q4/x.gguf" with the name "x.gguf"
  // gives "q4/". The part count closes the key, so a model split in 3 and the same one split in 5
  // stay apart.
  const auto model_of = [](const RepoFileItem& item, const models::SplitPart& part) {
    const std::string_view folder =
        std::string_view(item.path).substr(0, item.path.size() - item.name.size());
    return std::string(folder) + std::string(models::split_model_prefix(item.name)) + "/" +
           std::to_string(part.parts);
  };
  struct Listed {
    std::uint64_t total = 0;
    std::set<std::uint32_t> parts;  // the part numbers listed with a size
  };
  std::map<std::string, Listed> listed;
  // Totals need a pass of their own: parts may be listed in any order, so none can be marked until
  // all have been added up.
  for (const RepoFileItem& item : items) {
    if (const auto part = models::split_part_named(item.name)) {
      Listed& model = listed[model_of(item, *part)];
      // The sum stops at UINT64_MAX instead of wrapping round to a small, plausible total.
      model.total = item.size > UINT64_MAX - model.total ? UINT64_MAX : model.total + item.size;
      // A size of 0 means unknown, so such a part stays out of the set and keeps the model from
      // counting as whole.
      if (item.size > 0) model.parts.insert(part->part);
    }
  }
  for (RepoFileItem& item : items) {
    if (const auto part = models::split_part_named(item.name)) {
      const Listed& model = listed[model_of(item, *part)];
      // With three parts of 4, 4 and 2 bytes the set holds 3 numbers, equal to the count, and each
      // part gets the total 10. If the second has no size, the set holds 2 and each part gets 0,
      // not a misleading 6.
      const bool whole = model.parts.size() == part->parts;
      item.split = RepoFileSplit{part->part, part->parts, whole ? model.total : 0};
    }
  }
  return items;
}

}  // namespace

std::optional<Hub> hub_named(std::string_view from) {
  if (from == "huggingface") return Hub::kHuggingFace;
  if (from == "modelscope") return Hub::kModelScope;
  return std::nullopt;
}

bool is_gguf_name(std::string_view name) {
  return name.ends_with(".gguf") || name.ends_with(".GGUF");
}

std::string_view last_component(std::string_view path) {
  // "C:m.gguf" has no separator, yet must give "m.gguf". The cast is needed because isalpha is
  // undefined for a negative char, which a non-ASCII byte can be.
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    path.remove_prefix(2);
  }
  const auto separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

HubResult<std::vector<RepoSearchItem>> search_repositories(const HubSettings& settings, Hub hub,
                                                           const std::string& keyword,
                                                           const HubCall& call) {
  std::vector<RepoSearchItem> items;
  if (hub == Hub::kHuggingFace) {
    auto api = huggingface_api(settings);
    if (!api) return std::move(api).error();
    // Unencoded, an "&" in the keyword would start another query parameter; "a b&c" is sent as
    // "a+b%26c".
    const std::string encoded = net::form_urlencode(keyword);
    app::print_line("keyword_encoded: " + encoded);
    const std::string url =
        api->base + "/api/models?search=" + encoded + "&filter=gguf&limit=20&full=true&config=true";
    auto body = fetch_hub_answer(call, "GET", url, api->headers, std::nullopt,
                                 api->hint(AccessHint::Of::kHuggingFaceSearch));
    if (!body) return std::move(body).error();
    auto models = read_huggingface_search_answer(body.value());
    if (!models) return undecodable_answer(url, body.value(), models.error().message());
    for (auto& model : models.value()) items.push_back({std::move(model.model_id)});
    return items;
  }
  auto base = modelscope_base(settings);
  if (!base) return std::move(base).error();
  const std::string url = base.value() + "/api/v1/dolphin/models";
  // The keyword travels in a JSON body here, so it needs no form encoding. No headers and no hint
  // are passed, so a 401 or 403 says nothing of HF_TOKEN.
  auto body = fetch_hub_answer(call, "PUT", url, {}, json::to_json(gguf_repo_search(keyword)));
  if (!body) return std::move(body).error();
  auto root = read_modelscope_search_answer(body.value());
  if (!root) return undecodable_answer(url, body.value(), root.error().message());
  // Path "org" and name "m" give "org/m", the form that list_gguf_files puts into its address as
  // repo_id.
  for (const auto& model : root->data.model.models)
    items.push_back({model.path + "/" + model.name});
  return items;
}

HubResult<std::vector<RepoFileItem>> list_gguf_files(const HubSettings& settings, Hub hub,
                                                     const std::string& repo_id,
                                                     const HubCall& call) {
  std::vector<RepoFileItem> items;
  if (hub == Hub::kHuggingFace) {
    auto api = huggingface_api(settings);
    if (!api) return std::move(api).error();
    // With its blobs, the answer gives each file's size.
    const std::string url = api->base + "/api/models/" + repo_id + "?blobs=true";
    auto body = fetch_hub_answer(call, "GET", url, api->headers, std::nullopt,
                                 api->hint(AccessHint::Of::kHuggingFaceRepository));
    if (!body) return std::move(body).error();
    auto root = read_huggingface_model_answer(body.value());
    if (!root) return undecodable_answer(url, body.value(), root.error().message());
    // The sizes where the answer gives them, each beside its own file.
    const auto sizes = read_huggingface_file_sizes(body.value());
    // The same body is read a second time for sizes, and a failure of that reading costs only the
    // sizes, not the listing. Sizes are matched to files by position, so they are used only when
    // both readings hold equally many siblings.
    const bool sized = sizes && sizes->siblings.size() == root->siblings.size();
    for (std::size_t i = 0; i < root->siblings.size(); ++i) {
      auto& sibling = root->siblings[i];
      // Skipping does not disturb the pairing, since i counts all siblings and not just the files
      // kept.
      if (!is_gguf_name(sibling.rfilename)) continue;
      const std::uint64_t size = sized ? sizes->siblings[i].size.value_or(0) : 0;
      // The order matters: a braced list is evaluated left to right, so the name is copied out of
      // rfilename before rfilename is moved from. The explicit string is that copy, as
      // last_component returns only a view into it.
      items.push_back(
          {std::string(last_component(sibling.rfilename)), std::move(sibling.rfilename), size});
    }
    return with_split_parts(std::move(items));
  }
  auto base = modelscope_base(settings);
  if (!base) return std::move(base).error();
  const std::string url =
      base.value() + "/api/v1/models/" + repo_id + "/repo/files?Revision=master&Root=";
  auto body = fetch_hub_answer(call, "GET", url, {});
  if (!body) return std::move(body).error();
  auto root = read_modelscope_files_answer(body.value());
  if (!root) return undecodable_answer(url, body.value(), root.error().message());
  for (auto& file : root->data.files) {
    // Tested before the moves below empty the name. Unlike the other hub, this answer gives name
    // and path separately, so neither is derived.
    if (!is_gguf_name(file.name)) continue;
    items.push_back({std::move(file.name), std::move(file.path), file.size});
  }
  return with_split_parts(std::move(items));
}

}  // namespace karvelo::hub
