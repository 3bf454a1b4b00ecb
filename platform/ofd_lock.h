// One call of an open-file-description region lock (F_OFD_SETLK, or
// F_OFD_SETLKW to wait): the lock belongs to the open file, as a DOS
// handle's did, so two opens of one file in one program conflict as two
// programs do. For the layers that hold raw descriptors; everything else
// locks through platform::FileSystem.
#pragma once

#include <fcntl.h>

#include <cstdint>

#include "platform/system_call.h"

namespace korvan::platform {

// `type` is F_RDLCK, F_WRLCK or F_UNLCK. Returns 0, or -1 with errno
// (EAGAIN or EACCES: another open file holds a lock that conflicts).
inline int SetOfdLock(int fd, short type, uint64_t offset, uint64_t length, bool wait = false) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset);
  lock.l_len = off_t(length);
  return RetryOnInterrupt([&] { return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock); });
}

}  // namespace korvan::platform
