// The hub client's pure rules: which base addresses a setting may hold, which names are GGUF
// files, and the last component of a repository path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "hub/hub_search.h"
#include "hub/hub_settings.h"

namespace karvelo::hub {
namespace {

TEST(HubNamesTest, BaseAddressesAreHttpsOrLoopbackHttp) {
  const std::pair<const char*, bool> cases[] = {
      {"https://huggingface.co", true},
      {"https://hf-mirror.example:8443", true},
      {"http://127.0.0.1:8080", true},
      {"http://localhost", true},
      {"http://[::1]:9", true},
      // The whole loopback set that no proxy reaches, in any form the URL rules read.
      {"http://127.0.0.2:8080", true},
      {"http://LOCALHOST:8080", true},
      {"http://models.localhost", true},
      {"http://[::ffff:127.0.0.1]:9", true},
      {"http://0x7f.1", true},
      {"http://[::ffff:10.0.0.1]", false},
      {"http://128.0.0.1", false},
      {"http://user:secret@127.0.0.1", false},
      {"http://example.com", false},
      {"http://127.0.0.1.example.com", false},
      {"http://localhost@example.com", false},
      {"ftp://127.0.0.1", false},
      {"huggingface.co", false},
  };
  for (const auto& [endpoint, accepted] : cases) {
    SCOPED_TRACE(endpoint);
    const auto checked = checked_endpoint("HF_ENDPOINT", endpoint);
    EXPECT_EQ(checked.ok(), accepted);
    if (!accepted) {
      EXPECT_TRUE(checked.error().message().starts_with("HF_ENDPOINT must be an https address"));
    }
  }
}

TEST(HubNamesTest, SettingsComeFromTheEnvironmentWithThePublicHubsAsDefaults) {
  setenv("HF_ENDPOINT", "http://127.0.0.1:1/", 1);
  unsetenv("HF_TOKEN");
  setenv("MODELSCOPE_ENDPOINT", "", 1);
  const HubSettings settings = HubSettings::from_environment();
  EXPECT_EQ(settings.huggingface_endpoint, "http://127.0.0.1:1");
  EXPECT_EQ(settings.huggingface_token, "");
  EXPECT_EQ(settings.modelscope_endpoint, kDefaultModelScopeEndpoint);
  unsetenv("HF_ENDPOINT");
  unsetenv("MODELSCOPE_ENDPOINT");
  EXPECT_EQ(HubSettings::from_environment().huggingface_endpoint, kDefaultHuggingFaceEndpoint);
}

TEST(HubNamesTest, GgufNamesAndTheirLastComponent) {
  const std::pair<const char*, bool> names[] = {
      {"model.gguf", true},   {"M.GGUF", true}, {".gguf", true},    {"x.Gguf", false},
      {"x.gguf.part", false}, {"gguf", false},  {"x.gguf ", false}, {"", false},
  };
  for (const auto& [name, gguf] : names) EXPECT_EQ(is_gguf_name(name), gguf) << name;

  const std::pair<const char*, const char*> paths[] = {
      {"model.gguf", "model.gguf"}, {"sub/dir/a.gguf", "a.gguf"}, {"a\\b.gguf", "b.gguf"},
      {"C:x.gguf", "x.gguf"},       {"C:\\d\\x.gguf", "x.gguf"},  {"1:x.gguf", "1:x.gguf"},
  };
  for (const auto& [path, last] : paths) EXPECT_EQ(last_component(path), last) << path;
}

}  // namespace
}  // namespace karvelo::hub
