// APP_HANDLE; see app_handle.h.
#include "app/app_handle.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace karvelo::app {
namespace {

// Written once (under the flag), then only read; the handle lives until the process ends.
std::once_flag g_app_handle_once;
std::atomic<AppHandle*> g_app_handle{nullptr};
std::shared_ptr<AppHandle>* g_app_handle_owner = nullptr;

}  // namespace

void set_app_handle(std::shared_ptr<AppHandle> handle) {
  std::call_once(g_app_handle_once, [&] {
    // Deliberately never destroyed: no static destructor may race a worker at exit.
    g_app_handle_owner = new std::shared_ptr<AppHandle>(std::move(handle));
    g_app_handle.store(g_app_handle_owner->get(), std::memory_order_release);
  });
}

AppHandle* try_app_handle() { return g_app_handle.load(std::memory_order_acquire); }

AppHandle& app_handle() {
  AppHandle* handle = try_app_handle();
  if (!handle) std::abort();  // a reader before the set-up hook is a programming error
  return *handle;
}

}  // namespace karvelo::app
