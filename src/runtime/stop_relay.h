// One stop source for work that several things may end (the application's shutdown, the
// page's abort, the page's closing): its token is set as soon as any of the tokens it was made
// with is, from the start. Those may be stopped on any thread; destroying the relay waits for a
// stop that another thread is relaying through it at that moment.
#pragma once

#include <functional>
#include <initializer_list>
#include <list>
#include <stop_token>

namespace karvelo::runtime {

class StopRelay {
 public:
  explicit StopRelay(std::initializer_list<std::stop_token> tokens);
  StopRelay(const StopRelay&) = delete;
  StopRelay& operator=(const StopRelay&) = delete;

  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::list<std::stop_callback<std::function<void()>>> relays_;
};

}  // namespace karvelo::runtime
