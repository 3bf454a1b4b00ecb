#include "index/file_api.h"

#include <algorithm>

namespace korvan::index {
namespace {

// Tries that give the processor away first (another program's request
// takes a few microseconds), then sleeps that double up to a millisecond.
constexpr int kYieldingTries = 3;
constexpr uint32_t kFirstSleep = 20;     // microseconds
constexpr uint32_t kLongestSleep = 1000;

}  // namespace

LockOutcome FileApi::LockWithin(int handle, LockKind kind, LockRange range,
                                const LockWait& wait) {
  uint32_t sleep = kFirstSleep;
  for (int tries = 1;; ++tries) {
    const LockOutcome outcome = TryLock(handle, kind, range);
    if (outcome != LockOutcome::kHeldElsewhere) return outcome;
    const LockWait::Clock::time_point now = LockWait::Clock::now();
    if (wait.Over(now)) return outcome;
    if (tries <= kYieldingTries) {
      Pause(0);
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(wait.deadline - now);
    Pause(uint32_t(std::min<int64_t>(sleep, std::max<int64_t>(left.count(), 1))));
    sleep = std::min(sleep * 2, kLongestSleep);
  }
}

}  // namespace korvan::index
