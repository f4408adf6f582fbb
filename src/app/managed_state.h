// The application's managed state: at most one shared value per type, registered once and
// looked up by any thread, plus the actions that run when the application shuts down.
// Registration and lookup are atomic with respect to each other.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace karvelo::app {

class ManagedState {
 public:
  // Registers `value` as the state of type T. Answers false (and keeps the first value) when a
  // value of that type is already registered.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The state of type T, or null while none is registered.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // The state of type T, registering a default-made T first while none is registered.
  template <typename T>
  std::shared_ptr<T> obtain() {
    std::lock_guard lock(mutex_);
    const std::type_index type(typeid(T));
    if (auto it = values_.find(type); it != values_.end()) {
      return std::static_pointer_cast<T>(it->second);
    }
    auto value = std::make_shared<T>();
    values_.emplace(type, value);
    return value;
  }

  // Adds an action for take_shutdown_actions.
  void on_shutdown(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    shutdown_actions_.push_back(std::move(action));
  }

  // Hands over the shutdown actions in registration order; later calls get none.
  std::vector<std::function<void()>> take_shutdown_actions() {
    std::lock_guard lock(mutex_);
    return std::exchange(shutdown_actions_, {});
  }

 private:
  mutable std::mutex mutex_;  // guards values_ and shutdown_actions_
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
  std::vector<std::function<void()>> shutdown_actions_;
};

}  // namespace karvelo::app
