#include "applib/files/share_modes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <random>

namespace korvan::applib {
namespace {

enum Marker { kReading = 0, kWriting = 1, kDeniesReading = 2, kDeniesWriting = 3 };
constexpr int kMarkers = 4;

off_t MarkerOffset(int marker) { return ShareMarkerStart() + marker; }

bool Reads(FileAccess a) { return (int(a) & int(FileAccess::kRead)) != 0; }
bool Writes(FileAccess a) { return (int(a) & int(FileAccess::kWrite)) != 0; }
bool DeniesRead(ShareMode m) {
  return m == ShareMode::kDenyReadWrite || m == ShareMode::kDenyRead;
}
bool DeniesWrite(ShareMode m) {
  return m == ShareMode::kDenyReadWrite || m == ShareMode::kDenyWrite;
}

int Fcntl(int fd, int cmd, struct flock* l) {
  int r;
  while ((r = fcntl(fd, cmd, l)) != 0 && errno == EINTR) {
  }
  return r == 0 ? 0 : errno;
}

struct flock Lock(short type, off_t start, off_t length) {
  struct flock l = {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = length;
  return l;
}

void ReleaseMarkers(int fd) {
  struct flock l = Lock(F_UNLCK, ShareMarkerStart(), kMarkers);
  (void)Fcntl(fd, F_OFD_SETLK, &l);
}

// True when an open file description other than fd's holds `marker`.
int HeldByOther(int fd, int marker, bool& held) {
  struct flock l = Lock(F_WRLCK, MarkerOffset(marker), 1);
  int err = Fcntl(fd, F_OFD_GETLK, &l);
  held = err == 0 && l.l_type != F_UNLCK;
  return err;
}

// One attempt: 0 taken, EACCES conflict (markers released), else an error.
int Attempt(int fd, FileAccess access, ShareMode mode) {
  // A shared lock needs a readable descriptor; a write-only one can only
  // mark with an exclusive lock, which then also conflicts with opens that
  // would merely share the marker: stricter, never looser.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  short type = (flags & O_ACCMODE) == O_WRONLY ? F_WRLCK : F_RDLCK;

  bool wanted[kMarkers] = {Reads(access), Writes(access), DeniesRead(mode), DeniesWrite(mode)};
  // Marker m conflicts with the marker opposite[m] held by someone else.
  constexpr int opposite[kMarkers] = {kDeniesReading, kDeniesWriting, kReading, kWriting};

  for (int m = 0; m < kMarkers; ++m) {
    if (!wanted[m]) continue;
    struct flock l = Lock(type, MarkerOffset(m), 1);
    int err = Fcntl(fd, F_OFD_SETLK, &l);
    if (err == 0) continue;
    ReleaseMarkers(fd);
    return err == EAGAIN || err == EACCES ? EACCES : err;
  }
  for (int m = 0; m < kMarkers; ++m) {
    if (!wanted[m]) continue;
    bool held = false;
    int err = HeldByOther(fd, opposite[m], held);
    if (err != 0 || held) {
      ReleaseMarkers(fd);
      return err != 0 ? err : EACCES;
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
  timespec t{0, ns};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

off_t ShareMarkerStart() { return std::numeric_limits<off_t>::max() - (kMarkers - 1); }

int TakeShareLocks(int fd, FileAccess access, ShareMode mode) {
  int err = 0;
  for (int attempt = 1; attempt <= kShareAttempts; ++attempt) {
    err = Attempt(fd, access, mode);
    if (err != EACCES) return err;
    if (attempt < kShareAttempts) PauseBeforeRetry();
  }
  return err;
}

}  // namespace korvan::applib
