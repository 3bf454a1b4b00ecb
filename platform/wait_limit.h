// How long a wait for another process may last: until a deadline, and only
// while a question that the waiter asks now and then (every few
// milliseconds at most once it sleeps) says to go on.
#pragma once

#include <chrono>
#include <functional>

namespace korvan::platform {

struct WaitLimit {
  using Clock = std::chrono::steady_clock;

  // The wait ends unsuccessfully here; the far future: no bound.
  Clock::time_point deadline = Clock::time_point::max();
  // When set, true ends the wait unsuccessfully (the program is to end).
  const std::function<bool()>* ends = nullptr;

  bool bounded() const { return deadline != Clock::time_point::max(); }
  // Whether the wait is to end at `now`; asks `ends`.
  bool Over(Clock::time_point now) const {
    return now >= deadline || (ends != nullptr && *ends && (*ends)());
  }
};

}  // namespace korvan::platform
