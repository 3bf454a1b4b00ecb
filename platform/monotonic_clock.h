// The program's one clock that never goes back (CLOCK_MONOTONIC). Only
// differences between its readings mean anything; timeouts and paces are
// measured with it, never with the time of day.
#pragma once

#include <time.h>

#include <cstdint>

namespace korvan::platform {

inline int64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace korvan::platform
