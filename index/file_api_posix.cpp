#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "index/file_api.h"

namespace korvan::index {
namespace {

bool SetLock(int fd, short type, uint32_t offset, uint32_t length, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int PosixFileApi::Open(const char* path, bool create, bool shared) {
  // Sharing is the default on POSIX: every open is "deny none".
  // Index files are read for every request: leave their access time alone
  // where the file's owner allows it.
  int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
  int fd;
  do {
    fd = ::open(path, flags | O_NOATIME, 0666);
    if (fd < 0 && errno == EPERM) fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  // Only a regular file is an index file: a FIFO or a device named like one
  // would block or answer nonsense (opened without blocking to find out).
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

ssize_t PosixFileApi::ReadAt(int handle, uint32_t offset, void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(handle, static_cast<char*>(buf) + done, n - done, off_t(offset) + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

bool PosixFileApi::WriteAt(int handle, uint32_t offset, const void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(handle, static_cast<const char*>(buf) + done, n - done,
                         off_t(offset) + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(r);
  }
  return true;
}

void PosixFileApi::Close(int handle) { ::close(handle); }

bool PosixFileApi::TryLock(int handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, F_WRLCK, offset, length, false);
}

bool PosixFileApi::Lock(int handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, F_WRLCK, offset, length, true);
}

bool PosixFileApi::Unlock(int handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, F_UNLCK, offset, length, false);
}

void PosixFileApi::Pause(uint32_t microseconds) {
  timespec t{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace korvan::index
