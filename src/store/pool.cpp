// The single-connection pool. Thread-safe; see pool.h for what the mutex guards.
#include "store/pool.h"

namespace karvelo::store {

Lease::~Lease() {
  if (pool_ != nullptr) pool_->release();
}

Connection& Lease::connection() const { return *pool_->connection_; }

StoreResult<std::unique_ptr<Pool>> Pool::open(const std::filesystem::path& file,
                                              PoolOptions options) {
  auto connection = Connection::open(file, options.busy_timeout);
  if (!connection) return StoreError::connection(connection.error().text());
  return std::unique_ptr<Pool>(new Pool(std::move(connection).value(), options));
}

StoreResult<Lease> Pool::acquire() {
  std::unique_lock lock(mutex_);
  bool free =
      changed_.wait_for(lock, options_.acquire_timeout, [this] { return closed_ || !in_use_; });
  if (closed_) return StoreError::pool_closed();
  if (!free) return StoreError::pool_timed_out();
  in_use_ = true;
  return Lease(this);
}

void Pool::release() {
  // Notified under the lock: close() may destroy the pool as soon as it sees the lease back.
  std::lock_guard lock(mutex_);
  in_use_ = false;
  changed_.notify_all();
}

void Pool::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !in_use_; });
  connection_.reset();
}

bool Pool::closing() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace karvelo::store
