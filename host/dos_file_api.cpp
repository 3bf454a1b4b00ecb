#include "host/dos_file_api.h"

#include <algorithm>

#include "platform/dos_path.h"

namespace korvan::host {

int DosFileApi::Open(const char* path, bool create, bool shared) {
  platform::PathResult resolved = platform::ResolveDosPath(path, fs_);
  if (!resolved.ok()) return -1;
  return PosixFileApi::Open(resolved.path.c_str(), create, shared);
}

// Polls instead of blocking, so that the host, which serves one request at
// a time, can still end while another program holds the lock: 1 ms between
// the first attempts, then up to 20 ms.
bool DosFileApi::Lock(int handle, index::LockKind kind, index::LockRange range) {
  if (!wait_ends_) return PosixFileApi::Lock(handle, kind, range);
  for (uint32_t pause = 1000;; pause = std::min<uint32_t>(pause * 2, 20000)) {
    const index::LockOutcome outcome = TryLock(handle, kind, range);
    if (outcome == index::LockOutcome::kTaken) return true;
    if (outcome == index::LockOutcome::kUnavailable || wait_ends_()) return false;
    Pause(pause);
  }
}

}  // namespace korvan::host
