#include "host/dos_file_api.h"

#include <algorithm>
#include <cerrno>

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
bool DosFileApi::Lock(int handle, uint32_t offset, uint32_t length) {
  if (!wait_ends_) return PosixFileApi::Lock(handle, offset, length);
  for (uint32_t pause = 1000;; pause = std::min<uint32_t>(pause * 2, 20000)) {
    if (TryLock(handle, offset, length)) return true;
    if ((errno != EAGAIN && errno != EACCES) || wait_ends_()) return false;
    Pause(pause);
  }
}

}  // namespace korvan::host
