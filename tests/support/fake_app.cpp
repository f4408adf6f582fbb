// The fake shell; see fake_app.h.
#include "support/fake_app.h"

namespace karvelo::testing {

FakeApp::FakeApp(std::filesystem::path root) {
  if (root.empty()) {
    root = std::filesystem::temp_directory_path() /
           ("karvelo-test-" + std::to_string(::getpid()) + "-" +
            std::to_string(reinterpret_cast<uintptr_t>(this)));
  }
  paths_.app_data_dir = root / "data-home" / app::kAppIdentifier;
  paths_.config_dir = root / "config";
  paths_.resource_dir = root / "resources";
}

FakeApp::~FakeApp() { pool_.shutdown(); }

bool FakeApp::emit(std::string_view event, std::string payload_json) {
  std::vector<std::shared_ptr<app::EventHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload_json});
    for (const auto& l : listeners_) {
      if (l.event == event) handlers.push_back(l.handler);
    }
  }
  for (const auto& handler : handlers) (*handler)(payload_json);
  return true;
}

uint32_t FakeApp::listen(std::string event, app::EventHandler handler) {
  std::lock_guard lock(mutex_);
  listeners_.push_back({++next_id_, std::move(event),
                        std::make_shared<app::EventHandler>(std::move(handler))});
  return next_id_;
}

void FakeApp::unlisten(uint32_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

std::vector<FakeApp::Event> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t FakeApp::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace karvelo::testing
