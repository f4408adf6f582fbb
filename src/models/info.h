// Info and InfoParams: the content of a model's MODEL.json (where the GGUF file is downloaded
// from, which file in the model folder it is, licenses, chat template, stop strings) and the
// argument "param" of the import commands. Declared as JSON records (object or array form,
// every key required); write_info_json gives the stored text. Plain values and pure
// functions; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "json/declared_form.h"

namespace karvelo::models {

struct InfoParams {
  std::vector<std::string> stop;  // stop strings; the tokens of each non-empty one end a reply
  bool operator==(const InfoParams&) const = default;
};

constexpr auto json_record(json::For<InfoParams>) {
  return json::record("InfoParams", json::required("stop", &InfoParams::stop));
}

struct Info {
  std::string url;       // where the GGUF file is downloaded from
  std::string url_cn;    // the address used instead for a user whose first language ends "-CN"
  std::string filename;  // the GGUF file in the model folder (the source path for an import)
  std::vector<std::string> license;
  std::string template_;  // "template": the chat template; empty means the GGUF file's own
  InfoParams params;
  bool operator==(const Info&) const = default;
};

constexpr auto json_record(json::For<Info>) {
  return json::record("Info",                                        //
                      json::required("url", &Info::url),             //
                      json::required("url_cn", &Info::url_cn),       //
                      json::required("filename", &Info::filename),   //
                      json::required("license", &Info::license),     //
                      json::required("template", &Info::template_),  //
                      json::required("params", &Info::params));
}

// The record as compact JSON, keys in the order "url", "url_cn", "filename", "license",
// "template", "params" ({"stop":[...]}); non-ASCII text unescaped, no trailing line break.
std::string write_info_json(const Info& info);

}  // namespace karvelo::models
