// A tiny generated model whose vocabulary holds the given control tokens (and byte tokens for
// every other byte), written to a folder of its own and loaded whole, for the tests that
// tokenise prompts. The folder goes with the object.
#pragma once

#include <string>
#include <vector>

#include "fixture_model.h"
#include "llama/backend.h"
#include "llama/handles.h"
#include "support/temp_folder.h"

namespace karvelo::llama::testing {

class FixtureVocab {
 public:
  explicit FixtureVocab(std::vector<std::string> controls) : folder_("karvelo-fixture-vocab") {
    tools::FixtureModelSpec spec;
    spec.controls = std::move(controls);
    tools::write_fixture_model(spec, path());
    ensure_backend();
    model_.reset(llama_model_load_from_file(path().c_str(), llama_model_default_params()));
  }

  // The model file.
  std::filesystem::path path() const { return folder_ / "model.gguf"; }
  // Null when the model did not load.
  const llama_vocab* vocab() const {
    return model_ == nullptr ? nullptr : llama_model_get_vocab(model_.get());
  }

 private:
  karvelo::testing::TempFolder folder_;
  ModelHandle model_;
};

}  // namespace karvelo::llama::testing
