// The host's file layer over the engine's: a lock that waits (close and
// close all in multi-user mode) can be broken off when the host is to end
// meanwhile, since the host serves one request at a time.
#pragma once

#include <functional>

#include "index/file_api.h"

namespace korvan::host {

class InterruptibleLocks final : public index::FileApiWrapper {
 public:
  explicit InterruptibleLocks(index::FileApi& files) : FileApiWrapper(files) {}

  // A waiting lock asks `ends` every few milliseconds while the lock is
  // held elsewhere, and gives up without it (false) once the answer is
  // true. Without it, the wait is the wrapped layer's own.
  void set_wait_ends(std::function<bool()> ends) { wait_ends_ = std::move(ends); }
  bool Lock(int handle, index::LockKind kind, index::LockRange range) override;

 private:
  std::function<bool()> wait_ends_;
};

}  // namespace korvan::host
