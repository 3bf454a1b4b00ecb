// The host's file layer over the engine's: a wait for a lock (the header
// lock of every request in multi-user mode) can be broken off when the host
// is to end meanwhile, since the host serves one request at a time.
#pragma once

#include <functional>

#include "index/file_api.h"

namespace korvan::host {

class InterruptibleLocks final : public index::FileApiWrapper {
 public:
  explicit InterruptibleLocks(index::FileApi& files) : FileApiWrapper(files) {}

  // A wait for a lock held elsewhere asks `ends` every few milliseconds at
  // most once it sleeps, and gives up (kHeldElsewhere) once the answer is
  // true; the question takes the place of the caller's own. Without it,
  // the wait is the wrapped layer's own.
  void set_wait_ends(std::function<bool()> ends) { wait_ends_ = std::move(ends); }
  index::LockOutcome LockWithin(int handle, index::LockKind kind, index::LockRange range,
                                const index::LockWait& wait) override;

 private:
  std::function<bool()> wait_ends_;
};

}  // namespace korvan::host
