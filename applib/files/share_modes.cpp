#include "applib/files/share_modes.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <random>

#include "platform/system_call.h"

namespace korvan::applib {
namespace {

enum Marker { kReading = 0, kWriting = 1, kDeniesReading = 2, kDeniesWriting = 3 };
constexpr int kMarkers = 4;

using platform::FileHandle;
using platform::FileSystem;
using platform::LockType;

uint64_t MarkerOffset(int marker) { return ShareMarkerStart() + uint64_t(marker); }

bool DeniesRead(ShareMode m) {
  return m == ShareMode::kDenyReadWrite || m == ShareMode::kDenyRead;
}
bool DeniesWrite(ShareMode m) {
  return m == ShareMode::kDenyReadWrite || m == ShareMode::kDenyWrite;
}

void ReleaseMarkers(FileSystem& fs, FileHandle handle) {
  (void)fs.Lock(handle, LockType::kUnlock, ShareMarkerStart(), kMarkers);
}

// One attempt: 0 taken, EACCES conflict (markers released), else an error.
int Attempt(FileSystem& fs, FileHandle handle, FileAccess handle_access, FileAccess access,
            ShareMode mode) {
  // A shared lock needs a readable handle; a write-only one can only mark
  // with an exclusive lock, which then also conflicts with opens that would
  // merely share the marker: stricter, never looser.
  const LockType type = platform::Reads(handle_access) ? LockType::kShared : LockType::kExclusive;

  const bool wanted[kMarkers] = {platform::Reads(access), platform::Writes(access),
                                 DeniesRead(mode), DeniesWrite(mode)};
  // Marker m conflicts with the marker opposite[m] held by someone else.
  constexpr int opposite[kMarkers] = {kDeniesReading, kDeniesWriting, kReading, kWriting};

  for (int m = 0; m < kMarkers; ++m) {
    if (!wanted[m]) continue;
    const platform::Status taken = fs.Lock(handle, type, MarkerOffset(m), 1);
    if (taken.ok()) continue;
    ReleaseMarkers(fs, handle);
    return taken.error() == EAGAIN || taken.error() == EACCES ? EACCES : taken.error();
  }
  for (int m = 0; m < kMarkers; ++m) {
    if (!wanted[m]) continue;
    const platform::Result<bool> held =
        fs.LockedByOther(handle, LockType::kExclusive, MarkerOffset(opposite[m]), 1);
    if (!held.ok() || *held) {
      ReleaseMarkers(fs, handle);
      return held.ok() ? EACCES : held.error();
    }
  }
  return 0;
}

void PauseBeforeRetry() {
  static std::minstd_rand random(
      unsigned(getpid()) ^
      unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
  // 1 to 4 ms, different in each program, so that two racing opens part.
  long ns = 1'000'000L + long(random() % 3'000'000UL);
  platform::SleepFor({0, ns});
}

}  // namespace

uint64_t ShareMarkerStart() {
  return uint64_t(std::numeric_limits<off_t>::max()) - (kMarkers - 1);
}

int TakeShareLocks(FileSystem& fs, FileHandle handle, FileAccess handle_access,
                   FileAccess access, ShareMode mode) {
  int err = 0;
  for (int attempt = 1; attempt <= kShareAttempts; ++attempt) {
    err = Attempt(fs, handle, handle_access, access, mode);
    if (err != EACCES) return err;
    if (attempt < kShareAttempts) PauseBeforeRetry();
  }
  return err;
}

}  // namespace korvan::applib
