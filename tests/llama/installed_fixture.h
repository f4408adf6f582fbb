// Installs a generated GGUF fixture model as an imported model ("custom" / tag) with its
// MODEL.json under a models folder, for the tests of generation. Plain functions.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture_model.h"
#include "models/info.h"

namespace karvelo::llama::testing {

inline const std::string kHello = "\xE2\x96\x81Hello";
inline const std::string kWorld = "\xE2\x96\x81world";

// The prompt is the messages' contents one after another.
inline const std::string kContentsTemplate =
    "{% for message in messages %}{{ message['content'] }}{% endfor %}";

// A fixture whose template renders the messages' contents.
inline tools::FixtureModelSpec fixture_spec(std::map<std::string, std::string> next) {
  tools::FixtureModelSpec spec;
  spec.chat_template = kContentsTemplate;
  spec.next = std::move(next);
  return spec;
}

// Writes models / "custom" / tag / {"model.gguf", "MODEL.json"}.
inline void install_fixture(const std::filesystem::path& models, const std::string& tag,
                            const tools::FixtureModelSpec& spec,
                            std::vector<std::string> stop = {""},
                            std::string record_template = "") {
  const auto folder = models / "custom" / tag;
  std::filesystem::create_directories(folder);
  tools::write_fixture_model(spec, folder / "model.gguf");
  models::Info info;
  info.filename = "model.gguf";
  info.template_ = std::move(record_template);
  info.params.stop = std::move(stop);
  std::ofstream(folder / "MODEL.json", std::ios::binary) << models::write_info_json(info);
}

}  // namespace karvelo::llama::testing
