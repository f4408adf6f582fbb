// The event bus; see event_bus.h.
#include "shell/ipc/event_bus.h"

#include <algorithm>

#include "commands/command_error.h"

namespace karvelo::shell {

namespace {

// Keeps the listeners of pages and of the backend in one table and delivers events to them.
// Registration enforces a cap per page and one over all pages, where a page may lose its listeners
// to make room for another. `mutex_` guards the table and the counts, which must change together;
// `emit` copies its targets under it and delivers without it. A backend listener also has its own
// lock, taken before `mutex_` and never after it.
[[noreturn]] void refuse_listener() {
  throw commands::CommandError("too many event listeners on this page");
}

}  // namespace

uint32_t EventBus::add(Listener listener) {
  std::shared_ptr<PageSink> evicted;
  uint32_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (const PageSink* page = listener.page_key) {
      auto count = page_listeners_.find(page);
      // Checked before the overall cap, so a page at its own limit is refused without costing
      // another page its listeners. Both refusals throw before anything is changed.
      if (count != page_listeners_.end() && count->second >= kMaxPageListeners) refuse_listener();
      if (page_listener_total_ >= kMaxListenersInAll) evicted = evict_locked(page);
      ++page_listeners_[page];
      ++page_listener_total_;
    }
    listener.id = ++next_id_;
    id = listener.id;
    listeners_.emplace(id, std::move(listener));
  }
  // Called after `mutex_` is released, so whatever the sink does on disconnecting does not run
  // under the bus's lock.
  if (evicted) evicted->disconnect();
  return id;
}

std::shared_ptr<PageSink> EventBus::evict_locked(const PageSink* asking) {
  // The page holding most; of pages holding as many, one other than the one asking.
  auto most = page_listeners_.end();
  // With the asking page and another both at 5, the other is chosen in either order of iteration;
  // with the asking page alone at 6, it is the largest and is refused.
  for (auto it = page_listeners_.begin(); it != page_listeners_.end(); ++it) {
    if (most == page_listeners_.end() || it->second > most->second ||
        (it->second == most->second && most->first == asking)) {
      most = it;
    }
  }
  if (most == page_listeners_.end() || most->first == asking) refuse_listener();
  const PageSink* page = most->first;
  std::shared_ptr<PageSink> sink;
  for (const auto& [id, listener] : listeners_) {
    if (listener.page_key == page) {
      // Must come before `forget_locked`, which erases the listeners holding the reference. A page
      // already gone gives null here; its listeners are still dropped.
      sink = listener.page.lock();
      break;
    }
  }
  forget_locked(page);
  return sink;
}

uint32_t EventBus::listen_page(std::string event, std::weak_ptr<PageSink> page, uint64_t handler) {
  Listener listener;
  listener.event = std::move(event);
  // Read before `page` is moved from; the address serves as an identity to compare, not to reach
  // the page.
  listener.page_key = page.lock().get();
  listener.page = std::move(page);
  listener.handler = handler;
  return add(std::move(listener));
}

uint32_t EventBus::listen(std::string event, app::EventHandler handler) {
  Listener listener;
  listener.event = std::move(event);
  listener.backend = std::make_shared<app::EventHandler>(std::move(handler));
  listener.calling = std::make_shared<std::recursive_mutex>();
  return add(std::move(listener));
}

void EventBus::erase_locked(std::unordered_map<uint32_t, Listener>::iterator it) {
  if (const PageSink* page = it->second.page_key) {
    auto count = page_listeners_.find(page);
    // An entry goes at zero, so the eviction scan meets only pages that hold listeners.
    if (count != page_listeners_.end() && --count->second == 0) page_listeners_.erase(count);
    --page_listener_total_;
  }
  listeners_.erase(it);
}

void EventBus::unlisten_page(const PageSink* page, uint32_t id) {
  if (!page) return;
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  // The page must match too, so one page cannot remove another's listener by its id.
  if (it != listeners_.end() && it->second.page_key == page) erase_locked(it);
}

void EventBus::unlisten(uint32_t id) {
  std::shared_ptr<std::recursive_mutex> calling;
  {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    // Shared ownership keeps the lock alive after the erase. It is waited on only once `mutex_` is
    // free, because `emit` takes `mutex_` while holding it and the two would otherwise deadlock.
    calling = it->second.calling;
    erase_locked(it);
  }
  // Wait for a delivery in progress on another thread; a handler that unlistens itself holds
  // the (recursive) lock already and passes.
  if (calling) std::lock_guard wait(*calling);
}

void EventBus::forget_page(const PageSink* page) {
  std::lock_guard lock(mutex_);
  forget_locked(page);
}

void EventBus::forget_locked(const PageSink* page) {
  std::erase_if(listeners_, [page](const auto& entry) { return entry.second.page_key == page; });
  auto count = page_listeners_.find(page);
  if (count == page_listeners_.end()) return;
  page_listener_total_ -= count->second;
  page_listeners_.erase(count);
}

std::size_t EventBus::listener_count(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(listeners_.begin(), listeners_.end(),
                    [event](const auto& entry) { return entry.second.event == event; }));
}

bool EventBus::emit(std::string_view event, std::string payload_json) {
  struct Target {
    uint32_t id;
    std::weak_ptr<PageSink> page;
    uint64_t handler;
    std::shared_ptr<app::EventHandler> backend;
    std::shared_ptr<std::recursive_mutex> calling;
  };
  std::vector<Target> targets;
  {
    // Working from a copy lets handlers add or remove listeners during delivery; one added
    // meanwhile does not get this event.
    std::lock_guard lock(mutex_);
    for (const auto& [id, listener] : listeners_) {
      if (listener.event == event) {
        targets.push_back(
            {id, listener.page, listener.handler, listener.backend, listener.calling});
      }
    }
  }
  const auto shared = std::make_shared<const std::string>(std::move(payload_json));
  bool delivered = true;
  for (auto& target : targets) {
    try {
      if (target.backend) {
        // Held from the check through the call: an `unlisten` that came earlier is seen by the
        // check, and a later one waits for the handler to return.
        std::lock_guard calling(*target.calling);
        {
          std::lock_guard lock(mutex_);
          if (!listeners_.contains(target.id)) continue;  // removed meanwhile
        }
        (*target.backend)(*shared);
      } else if (auto page = target.page.lock()) {
        page->deliver_event(target.handler, event, target.id, shared);
      }
    } catch (...) {
      // A listener that throws makes the result false but does not stop the rest; a page already
      // gone is skipped and does not count as a failure.
      delivered = false;
    }
  }
  return delivered;
}

}  // namespace karvelo::shell
