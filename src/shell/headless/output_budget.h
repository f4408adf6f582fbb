// What the pages leave unsent (replies and events not yet taken by them), per page and in
// total. Each frame waiting to go, from the moment its reply or event is made to the moment
// the socket has taken its last byte, holds a claim on its page's count and on the total: its
// bytes and kFrameOverhead for what holding it costs besides. The claim is given back as the
// socket takes the bytes, or when the frame is dropped. When a frame would take the total past
// the bound, the stalest pages (those that have waited longest for their socket to take a
// byte) are cut off
// (their frames are dropped from then on and their connections closed) until it fits, so no
// set of local pages can take the machine's memory and a page that reads keeps its place.
// Safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace karvelo::shell {

// What one waiting frame costs beyond its bytes (its record and head in the page's outbox
// and in its socket's queue, their allocations), counted with them.
inline constexpr uint64_t kFrameOverhead = 256;

// The bytes waiting to be sent for one page (or, for the total, for all of them).
struct UnsentCount {
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> peak{0};       // the most `bytes` has been
  std::shared_ptr<UnsentCount> total;  // null for the total itself
  // When the socket last took a byte, or the page last began to wait with nothing before
  // (steady clock, in its own ticks).
  std::atomic<int64_t> last_taken{std::chrono::steady_clock::now().time_since_epoch().count()};
};

// A claim of bytes on a page's count and the total; what is left of it is given back when it
// goes. Movable, not copyable.
class UnsentClaim {
 public:
  UnsentClaim() = default;
  UnsentClaim(std::shared_ptr<UnsentCount> page, uint64_t bytes);
  UnsentClaim(UnsentClaim&& other) noexcept;
  UnsentClaim& operator=(UnsentClaim&& other) noexcept;
  UnsentClaim(const UnsentClaim&) = delete;
  UnsentClaim& operator=(const UnsentClaim&) = delete;
  ~UnsentClaim() { release(bytes_); }

  // Claims `bytes` more.
  void grow(uint64_t bytes);
  // Gives back up to `bytes` of the claim.
  void release(uint64_t bytes);
  // Gives back `bytes` the socket has taken, and notes when.
  void taken(uint64_t bytes);

 private:
  std::shared_ptr<UnsentCount> page_;
  uint64_t bytes_ = 0;
};

class OutputBudget {
 public:
  // A page the budget may cut off.
  class Member {
   public:
    virtual ~Member() = default;
    virtual uint64_t unsent() const = 0;
    // When the page's socket last took a byte (steady clock ticks; see UnsentCount).
    virtual int64_t last_taken() const = 0;
    // Drops the page's frames from now on and closes its connection soon (from any thread);
    // answers false when it was cut off already.
    virtual bool cut_off() = 0;
  };

  explicit OutputBudget(uint64_t total_bound) : bound_(total_bound) {}

  // A count for a new page, tied to the total.
  std::shared_ptr<UnsentCount> page_count() const;
  // The bytes waiting in all, counted by the claims.
  uint64_t total() const { return total_->bytes.load(); }
  // The most the total has been.
  uint64_t peak() const { return total_->peak.load(); }

  void join(Member& member);
  void leave(Member& member);

  // Makes room in the total for `bytes` more of `member`'s: cuts off the stalest members that
  // hold anything while the total would pass the bound. Answers false when `member` itself was
  // cut off.
  bool make_room(Member& member, uint64_t bytes);

 private:
  uint64_t bound_;
  std::shared_ptr<UnsentCount> total_ = std::make_shared<UnsentCount>();
  std::mutex mutex_;                     // guards members_
  std::unordered_set<Member*> members_;  // those not cut off
};

}  // namespace karvelo::shell
