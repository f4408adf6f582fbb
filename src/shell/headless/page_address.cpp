// The page's own addresses; see page_address.h.
#include "shell/headless/page_address.h"

#include <algorithm>

#include "shell/headless/page_proof.h"
#include "text/ascii_case.h"
#include "text/percent_decode.h"

namespace karvelo::shell {
namespace {

constexpr std::string_view kTokenKey = "token=";

}  // namespace

std::string page_prefix(std::string_view token) {
  std::string prefix = "/";
  prefix += kTokenKey;
  prefix += token;
  return prefix;
}

PageFilePath read_page_file_path(std::string_view path, std::string_view token) {
  const std::string prefix = page_prefix(token);
  if (!token.empty() && path.size() > prefix.size() && path[prefix.size()] == '/' &&
      same_secret(path.substr(0, prefix.size()), prefix)) {
    return {PageFilePath::Kind::kPage, path.substr(prefix.size())};
  }
  // An address of another run's page, a bookmark or a tab left open: the page it names shows that
  // the address is refused, whatever the token it carries.
  const std::string_view after_key = path.substr(std::min(path.size(), 1 + kTokenKey.size()));
  const std::size_t key_end = after_key.find('/');
  if (path.starts_with(page_prefix("")) && key_end != std::string_view::npos &&
      !same_secret(text::percent_decode(after_key.substr(0, key_end)), token)) {
    return {PageFilePath::Kind::kPublic, after_key.substr(key_end)};
  }
  const std::string decoded = text::percent_decode(path.substr(path.starts_with('/') ? 1 : 0));
  if (text::equals_ascii_case(std::string_view(decoded).substr(0, kTokenKey.size()), kTokenKey)) {
    return {PageFilePath::Kind::kRefused, {}};
  }
  return {PageFilePath::Kind::kPublic, path};
}

}  // namespace karvelo::shell
