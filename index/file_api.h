// The engine's only access to the operating system: whole-file handles with
// positioned reads and writes, and region locks. Tests substitute their own
// implementation to make any call fail or to keep files in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace korvan::index {

class FileApi {
 public:
  virtual ~FileApi() = default;

  // Opens `path` for reading and writing; with `create`, creates it when it
  // does not exist (an existing file is not shortened). `shared` asks for
  // the deny-none sharing of multi-user mode. Returns a handle >= 0 or -1
  // (also for a name that is not a regular file).
  virtual int Open(const char* path, bool create, bool shared) = 0;
  // Reads up to `n` bytes at `offset`; returns the count read (short at end
  // of file) or -1 on failure.
  virtual ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) = 0;
  // Writes `n` bytes at `offset`; true when all of them were written.
  virtual bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) = 0;
  virtual void Close(int handle) = 0;
  // Region lock without waiting; true when taken.
  virtual bool TryLock(int handle, uint32_t offset, uint32_t length) = 0;
  // Blocks until the region lock is taken or fails for another reason.
  virtual bool Lock(int handle, uint32_t offset, uint32_t length) = 0;
  virtual bool Unlock(int handle, uint32_t offset, uint32_t length) = 0;
  // Pauses between two attempts to take a lock.
  virtual void Pause(uint32_t microseconds) = 0;
};

// Plain POSIX files with open-file-description locks. Names are used as
// given; resolving DOS-style names is the caller's business. Variants that
// change one call (name resolution, counting) derive from it.
class PosixFileApi : public FileApi {
 public:
  int Open(const char* path, bool create, bool shared) override;
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override;
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override;
  void Close(int handle) override;
  bool TryLock(int handle, uint32_t offset, uint32_t length) override;
  bool Lock(int handle, uint32_t offset, uint32_t length) override;
  bool Unlock(int handle, uint32_t offset, uint32_t length) override;
  void Pause(uint32_t microseconds) override;
};

}  // namespace korvan::index
