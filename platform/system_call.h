// System calls that a signal can interrupt: retried until they finish, so
// that no caller keeps its own EINTR loop. Header only: the engine and the
// installed client use it without linking the platform library.
#pragma once

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace korvan::platform {

// Calls `call` again for as long as it fails with EINTR; returns what the
// last call returned (errno as that call left it).
template <class Call>
auto RetryOnInterrupt(Call&& call) -> decltype(call()) {
  decltype(call()) result;
  do result = call();
  while (result == -1 && errno == EINTR);
  return result;
}

// Writes all `n` bytes of `data` to `fd`, at `offset` (pwrite) or, with a
// negative offset, at the file's position (write). Short writes go on where
// they stopped. False, with errno set, when a write fails; a write that
// makes no progress counts as a failure (EIO) rather than a loop.
inline bool WriteAll(int fd, const void* data, size_t n, off_t offset = -1) {
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < n;) {
    const ssize_t wrote = RetryOnInterrupt([&] {
      return offset < 0 ? ::write(fd, bytes + done, n - done)
                        : ::pwrite(fd, bytes + done, n - done, offset + off_t(done));
    });
    if (wrote < 0) return false;
    if (wrote == 0) {
      errno = EIO;
      return false;
    }
    done += size_t(wrote);
  }
  return true;
}

// Sleeps for all of `duration`, also when signals arrive meanwhile.
inline void SleepFor(timespec duration) {
  while (::nanosleep(&duration, &duration) != 0 && errno == EINTR) {
  }
}

}  // namespace korvan::platform
