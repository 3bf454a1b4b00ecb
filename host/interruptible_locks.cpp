#include "host/interruptible_locks.h"

#include <algorithm>
#include <cstdint>

namespace korvan::host {

// Polls instead of blocking: 1 ms between the first attempts, then up to
// 20 ms.
bool InterruptibleLocks::Lock(int handle, index::LockKind kind, index::LockRange range) {
  if (!wait_ends_) return target().Lock(handle, kind, range);
  for (uint32_t pause = 1000;; pause = std::min<uint32_t>(pause * 2, 20000)) {
    const index::LockOutcome outcome = TryLock(handle, kind, range);
    if (outcome == index::LockOutcome::kTaken) return true;
    if (outcome == index::LockOutcome::kUnavailable || wait_ends_()) return false;
    Pause(pause);
  }
}

}  // namespace korvan::host
