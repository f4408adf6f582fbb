// Pool: the store's one SQLite connection, lent to one statement at a time. Thread-safe: any
// number of threads may acquire; each waits (up to the acquire timeout) while another holds the
// connection. Guarded by mutex_: in_use_, closed_.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "store/sqlite.h"
#include "store/store_error.h"

namespace karvelo::store {

struct PoolOptions {
  // How long a statement waits for the connection before it fails.
  std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
  // How long SQLite retries while another connection (another process) holds a lock.
  std::chrono::milliseconds busy_timeout = std::chrono::seconds(5);
};

class Pool;

// The connection, held for one statement; given back when the lease is destroyed.
class Lease {
 public:
  Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  Connection& connection() const;

 private:
  friend class Pool;
  explicit Lease(Pool* pool) : pool_(pool) {}

  Pool* pool_;
};

class Pool {
 public:
  // Opens the database file (see Connection::open). Fails with the connection error
  // ("Connection Error: " + the driver's text).
  static StoreResult<std::unique_ptr<Pool>> open(const std::filesystem::path& file,
                                                 PoolOptions options = {});

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Closes the connection; every lease must have been given back.
  ~Pool() = default;

  // Lends the connection. Fails with "Failed to acquire connection from pool: Connection pool
  // timed out" when it stays in use for the whole acquire timeout, and with "...: Connection
  // closed" once close() has begun.
  StoreResult<Lease> acquire();

  // Refuses every later acquire (and wakes the waiting ones with "Connection closed"), waits for
  // the lease in use to come back, then closes the connection. Calling it again does nothing.
  void close();

  // Whether close() has begun.
  bool closing() const;

 private:
  friend class Lease;
  Pool(Connection connection, PoolOptions options)
      : options_(options), connection_(std::move(connection)) {}
  void release();

  const PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool in_use_ = false;
  bool closed_ = false;
  std::optional<Connection> connection_;
};

}  // namespace karvelo::store
