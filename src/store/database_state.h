// DatabaseState: the managed state that holds the database pool. init_database registers it
// once the migrations have run; the store commands look it up and shutdown closes the pool.
// Shared between threads; the pool is thread-safe.
#pragma once

#include <memory>

#include "store/pool.h"

namespace karvelo::store {

struct DatabaseState {
  std::shared_ptr<Pool> pool;
};

}  // namespace karvelo::store
