// The event bus of the shell: page listeners (a page connection and the handler id the page
// chose) and back-end listeners, all under one id sequence, and the broadcast emit. A page
// holds at most kMaxPageListeners listeners and can remove only its own. Safe from any thread.
// Handlers run outside the bus's lock, so a handler may listen or unlisten; a listener removed
// while an event is being delivered is not called after unlisten returns.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/app_handle.h"
#include "commands/long_tasks.h"

namespace karvelo::shell {

// A text that several frames carry as it is, without a copy each.
using SharedText = std::shared_ptr<const std::string>;

// A page (one web view or one headless connection) that receives event frames.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // Delivers one event to the page's handler `handler`. Called from any thread; must not block.
  // The payload is shared by every page the event goes to.
  virtual void deliver_event(uint64_t handler, std::string_view event, uint32_t event_id,
                             const SharedText& payload_json) = 0;
  // Closes the page's connection, which held more than its share of what all pages may hold.
  // Called from any thread; must not block. A front end with one page has nothing to close.
  virtual void disconnect() {}

  // The long tasks this page's requests are running (commands/long_tasks.h); the tasks keep
  // them alive after the page has gone. A front end whose page can close sets their `closed`.
  const std::shared_ptr<commands::PageTasks>& long_tasks() const { return long_tasks_; }

 private:
  std::shared_ptr<commands::PageTasks> long_tasks_ = std::make_shared<commands::PageTasks>();
};

// Listeners one page may hold at once: far more than the page's streams and views need, few
// enough that one emitted event cannot fan out into an unbounded number of frames.
inline constexpr std::size_t kMaxPageListeners = 1024;
// Listeners all pages together may hold. Past it, the page holding most is disconnected (its
// listeners go with it) to make room, or, when that is the page asking, refused.
inline constexpr std::size_t kMaxListenersInAll = 4 * kMaxPageListeners;

class EventBus {
 public:
  // Registers a page listener; the bus keeps only a weak reference to the page. Throws
  // commands::CommandError ("too many event listeners on this page") when the page already
  // holds kMaxPageListeners, or when all pages hold kMaxListenersInAll and this page holds
  // most; when another page holds most, that page is forgotten and disconnected.
  uint32_t listen_page(std::string event, std::weak_ptr<PageSink> page, uint64_t handler);
  uint32_t listen(std::string event, app::EventHandler handler);
  // Removes the listener `id`; unknown ids change nothing.
  void unlisten(uint32_t id);
  // Removes the listener `id` when it is a listener of `page`; any other id (a back-end
  // listener's, another page's, an unknown one) changes nothing.
  void unlisten_page(const PageSink* page, uint32_t id);
  // Removes every listener of `page` (when it goes away).
  void forget_page(const PageSink* page);
  // Delivers `payload_json` to every listener of `event`: back-end handlers run on the calling
  // thread, page listeners get it through their sink. A handler or sink that throws does not
  // keep the event from the others; the answer is then false.
  bool emit(std::string_view event, std::string payload_json);
  // How many listeners `event` has.
  std::size_t listener_count(std::string_view event) const;

 private:
  struct Listener {
    uint32_t id;
    std::string event;
    std::weak_ptr<PageSink> page;  // for page listeners
    const PageSink* page_key = nullptr;
    uint64_t handler = 0;
    std::shared_ptr<app::EventHandler> backend;     // for back-end listeners
    std::shared_ptr<std::recursive_mutex> calling;  // held while the back-end handler runs
  };

  uint32_t add(Listener listener);
  // Forgets the page holding most listeners, unless that is `asking` (then throws as add does);
  // answers the page to disconnect. The caller holds mutex_.
  std::shared_ptr<PageSink> evict_locked(const PageSink* asking);
  // Erases the listener at `it`, keeping the page counts; the caller holds mutex_.
  void erase_locked(std::unordered_map<uint32_t, Listener>::iterator it);
  // Erases every listener of `page`; the caller holds mutex_.
  void forget_locked(const PageSink* page);

  // guards next_id_, listeners_, page_listeners_ and page_listener_total_
  mutable std::mutex mutex_;
  uint32_t next_id_ = 0;
  std::unordered_map<uint32_t, Listener> listeners_;
  std::unordered_map<const PageSink*, std::size_t> page_listeners_;  // listeners per page
  std::size_t page_listener_total_ = 0;
};

}  // namespace karvelo::shell
