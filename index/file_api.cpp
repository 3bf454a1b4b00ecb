#include "index/file_api.h"

#include <algorithm>

namespace korvan::index {
namespace {

// Tries that give the processor away between them for a while first (a
// request of another program takes a few microseconds, and a program that
// was handed the lock in turn finds it let go a moment later), then sleeps
// that double up to a millisecond.
constexpr auto kYieldingTries = std::chrono::microseconds(50);
constexpr uint32_t kFirstSleep = 20;  // microseconds
constexpr uint32_t kLongestSleep = 1000;

}  // namespace

LockOutcome FileApi::LockWithin(int handle, LockKind kind, LockRange range,
                                const LockWait& wait) {
  uint32_t sleep = kFirstSleep;
  const LockWait::Clock::time_point start = LockWait::Clock::now();
  for (;;) {
    const LockOutcome outcome = TryLock(handle, kind, range);
    if (outcome != LockOutcome::kHeldElsewhere) return outcome;
    const LockWait::Clock::time_point now = LockWait::Clock::now();
    if (now - start < kYieldingTries && now < wait.deadline) {
      Pause(0);
      continue;
    }
    if (wait.Over(now)) return outcome;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(wait.deadline - now);
    Pause(uint32_t(std::min<int64_t>(sleep, std::max<int64_t>(left.count(), 1))));
    sleep = std::min(sleep * 2, kLongestSleep);
  }
}

}  // namespace korvan::index
