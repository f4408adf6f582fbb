// A hub as a network presents it, for the hub tests: one TLS stand-in answers under the names
// of the Hugging Face endpoint (hf-mirror.test), huggingface.co, the public mirror
// hf-mirror.com, the ModelScope endpoint (ms-mirror.test), modelscope.cn and the file host the
// hub redirects to (cdn.test), each pinned to it, and records each request. A file of the hub
// ("/o/r/resolve/main/<name>") is answered with a 302 to "/blob/<name>" on the file host;
// a path ending in "/broken" breaks off mid-body; a path given an answer of its own gets it; any
// other gets kStandInModel, a whole model file. One per test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hub/download.h"
#include "hub/hub_request.h"
#include "hub/hub_settings.h"
#include "models/info.h"
#include "net/http/http_test_seams.h"
#include "support/fake_app.h"
#include "support/gguf_model.h"
#include "support/http_test_server.h"
#include "support/temp_folder.h"

namespace karvelo::hub::testing {

using karvelo::testing::answer_head;
using karvelo::testing::FakeApp;
using karvelo::testing::HttpTestServer;
using karvelo::testing::RecordedRequest;
using karvelo::testing::ScriptedAnswer;
using karvelo::testing::TempFolder;
using karvelo::testing::TlsIdentity;
using karvelo::testing::whole_answer;

inline constexpr const char* kNames[] = {"hf-mirror.test", "huggingface.co", "hf-mirror.com",
                                         "ms-mirror.test", "modelscope.cn",  "cdn.test"};
inline constexpr const char* kToken = "hf_secret";
inline constexpr const char* kHubFiles = "/o/r/resolve/main/";
inline const std::string kStandInModel = karvelo::testing::gguf_model(9);

class HubStandInTest : public ::testing::Test {
 protected:
  HubStandInTest()
      : identity_(TlsIdentity::make(
            tls_folder_.path(), std::vector<std::string>(std::begin(kNames), std::end(kNames)))),
        server_([this](const RecordedRequest& r) { return answer_for(r); }, &identity_) {
    for (const char* name : kNames) {
      seams_.resolve.push_back(std::string(name) + ":" + port() + ":127.0.0.1");
    }
    seams_.ca_file = identity_.certificate.string();
    app_.state().manage(std::make_shared<net::HttpTestSeams>(seams_));
  }
  ~HubStandInTest() override {
    std::filesystem::remove_all(app_.paths().app_data_dir.parent_path().parent_path());
  }

  std::string port() const { return std::to_string(server_.port()); }
  // "https://<name>:<port>"
  std::string origin(std::string_view name) const {
    return "https://" + std::string(name) + ":" + port();
  }
  // The settings of the endpoints' names, with `token`.
  HubSettings mirrors(std::string token = kToken) const {
    return {origin("hf-mirror.test"), std::move(token), origin("ms-mirror.test")};
  }
  // The application's hub settings, registered once per test.
  void use_settings(HubSettings settings) {
    app_.state().manage(std::make_shared<HubSettings>(std::move(settings)));
  }
  void use_mirrors() { use_settings(mirrors()); }
  // A hub request's call, pinned and trusting the stand-in.
  HubCall call() const { return {{}, seams_}; }
  // The answer to requests for `path` (with its query) from now on.
  void answer(const std::string& path, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  HubResult<std::string> download(const std::string& tag, const std::string& url,
                                  const std::string& url_cn) {
    models::ModelArgs args;
    args.model = "custom";
    args.tag = tag;
    return download_with_progress(
        app_, tag, args, models::write_info_json({url, url_cn, "m.gguf", {"mit"}, "", {{}}}));
  }
  std::filesystem::path installed(const std::string& tag) const {
    return app_.paths().app_data_dir / "models" / "custom" / tag / "m.gguf";
  }

  TempFolder tls_folder_{"karvelo-hub-tls"};
  TlsIdentity identity_;
  HttpTestServer server_;
  net::HttpTestSeams seams_;
  FakeApp app_;

 private:
  ScriptedAnswer answer_for(const RecordedRequest& request) {
    {
      std::lock_guard lock(mutex_);
      if (const auto found = answers_.find(request.target); found != answers_.end()) {
        return found->second;
      }
    }
    // The hub answers a file with a redirect to its file host.
    if (std::string_view(request.target).starts_with(kHubFiles)) {
      const std::string name = request.target.substr(std::string_view(kHubFiles).size());
      return {{{std::chrono::milliseconds(0),
                answer_head(302, {"Location: " + origin("cdn.test") + "/blob/" + name,
                                  "Content-Length: 0"}),
                0}}};
    }
    if (std::string_view(request.target).substr(0, request.target.find('?')).ends_with("/broken")) {
      return {
          {{std::chrono::milliseconds(0), answer_head(200, {"Content-Length: 50"}) + "bro", 0}}};
    }
    return whole_answer(200, kStandInModel);
  }

  std::mutex mutex_;  // guards answers_
  std::map<std::string, ScriptedAnswer> answers_;
};

}  // namespace karvelo::hub::testing
