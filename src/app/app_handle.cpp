// APP_HANDLE; see app_handle.h.
#include "app/app_handle.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace karvelo::app {
namespace {

// Written once (under the flag), then only read; the handle lives until the process ends.
// The owning pointer sits in static storage that is never destroyed, so no static destructor
// can race a worker at exit.
std::once_flag g_app_handle_once;
std::atomic<AppHandle*> g_app_handle{nullptr};
alignas(std::shared_ptr<AppHandle>) unsigned char g_app_handle_owner[sizeof(std::shared_ptr<AppHandle>)];

}  // namespace

void set_app_handle(std::shared_ptr<AppHandle> handle) {
  std::call_once(g_app_handle_once, [&] {
    auto* owner = new (g_app_handle_owner) std::shared_ptr<AppHandle>(std::move(handle));
    g_app_handle.store(owner->get(), std::memory_order_release);
  });
}

AppHandle* try_app_handle() { return g_app_handle.load(std::memory_order_acquire); }

AppHandle& app_handle() {
  AppHandle* handle = try_app_handle();
  if (!handle) std::abort();  // a reader before the set-up hook is a programming error
  return *handle;
}

}  // namespace karvelo::app
