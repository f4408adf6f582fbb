// Test support for the models tree: a temporary application-data folder and catalogue, and
// helpers that write records and files into them. One per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "models/models_tree.h"
#include "shell/access/access_gate.h"
#include "support/temp_folder.h"

namespace karvelo::models::testing {

namespace fs = std::filesystem;

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record whose fields say where it came from.
inline std::string record_json(std::string_view origin, std::string_view filename = "model.gguf") {
  return R"({"url":")" + std::string(origin) + R"(","url_cn":"","filename":")" +
         std::string(filename) + R"(","license":["mit"],"template":"","params":{"stop":[]}})";
}

class ModelsFolderTest : public ::testing::Test {
 protected:
  ModelsFolderTest() {
    folders_.models = root_ / "data" / "models";
    folders_.catalogue = root_ / "resources" / "models";
    fs::create_directories(folders_.models);
  }
  ~ModelsFolderTest() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  fs::path folder(std::string_view model, std::string_view tag) const {
    return folders_.models / model / tag;
  }
  void install(std::string_view model, std::string_view tag, std::string_view record) {
    write_text(folder(model, tag) / kRecordFile, record);
  }
  void catalogue(std::string_view model, std::string_view tag, std::string_view record) {
    write_text(folders_.catalogue / model / tag / kRecordFile, record);
  }

  karvelo::testing::TempFolder folder_{"karvelo-models"};
  const fs::path& root_ = folder_.path();
  ModelFolders folders_;
};

// The file `path` as the gate grants it to an import.
inline shell::GrantedPath granted(std::string_view path) {
  const std::vector<std::string_view> paths{path};
  return shell::AccessGate::admitting_all()
      .check({"copy_custom_model", "main", "main", {shell::OriginKind::kLocal, ""}, {paths, {}}})
      .granted_files.at(0);
}

}  // namespace karvelo::models::testing
