#include "host/interruptible_locks.h"

namespace korvan::host {

index::LockOutcome InterruptibleLocks::LockWithin(int handle, index::LockKind kind,
                                                  index::LockRange range,
                                                  const index::LockWait& wait) {
  if (!wait_ends_) return target().LockWithin(handle, kind, range, wait);
  index::LockWait asking = wait;
  asking.ends = &wait_ends_;
  return target().LockWithin(handle, kind, range, asking);
}

}  // namespace korvan::host
