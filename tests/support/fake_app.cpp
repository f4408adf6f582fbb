// The fake shell; see fake_app.h.
#include "support/fake_app.h"

namespace karvelo::testing {

// Sets up folders and a task pool for tests, and passes each event to a real bus after recording
// it.
FakeApp::FakeApp(std::filesystem::path root, runtime::ThreadStarter start)
    : pool_(kWorkers, std::move(start)) {
  if (root.empty()) root = own_root_.emplace("karvelo-test").path();
  paths_.app_data_dir = root / "data-home" / app::kAppIdentifier;
  paths_.config_dir = root / "config";
  paths_.resource_dir = root / "resources";
}

FakeApp::~FakeApp() { pool_.shutdown(); }

bool FakeApp::emit(std::string_view event, std::string payload_json) {
  {
    // The lock ends before the bus is called, so a listener may call emit or events() without
    // deadlocking on mutex_.
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload_json});
  }
  return bus_.emit(event, std::move(payload_json));
}

std::vector<FakeApp::Event> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace karvelo::testing
