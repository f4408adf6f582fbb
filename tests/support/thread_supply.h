// A thread starter for tests of a pool that runs out of threads: it starts as many threads as
// the supply holds, then fails each start as a system out of threads does. Safe from any
// thread; a starter it gave out stays valid after the supply is gone.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "runtime/task_pool.h"

namespace karvelo::testing {

class ThreadSupply {
 public:
  explicit ThreadSupply(std::size_t threads) : state_(std::make_shared<State>()) {
    state_->left = threads;
  }

  // What a start throws once the supply is used up.
  static std::system_error error() {
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }

  runtime::ThreadStarter starter() const {
    return [state = state_](std::function<void()> body) {
      {
        std::lock_guard lock(state->mutex);
        ++state->starts;
        if (state->left == 0) throw error();
        --state->left;
      }
      return std::thread(std::move(body));
    };
  }

  // Lets `threads` more starts succeed.
  void add(std::size_t threads) {
    std::lock_guard lock(state_->mutex);
    state_->left += threads;
  }
  // How many starts were asked for, failed ones included.
  std::size_t starts() const {
    std::lock_guard lock(state_->mutex);
    return state_->starts;
  }

 private:
  struct State {
    std::mutex mutex;
    std::size_t left = 0;
    std::size_t starts = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace karvelo::testing
