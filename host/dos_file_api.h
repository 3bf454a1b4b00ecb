// Index files named the DOS way: every name an open or create receives is
// resolved through the platform's DOS names first ("ACCOUNTS.SY" opens
// accounts.sy; a new file keeps the program's spelling). Everything else is
// plain POSIX files with open-file-description locks.
#pragma once

#include "index/file_api.h"
#include "platform/file_system.h"

namespace korvan::host {

class DosFileApi final : public index::FileApi {
 public:
  explicit DosFileApi(platform::FileSystem& fs = platform::DefaultFileSystem()) : fs_(fs) {}

  // -1 when the name cannot be resolved (empty) or the file cannot be
  // opened or created.
  int Open(const char* path, bool create, bool shared) override;
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override {
    return posix_.ReadAt(handle, offset, buf, n);
  }
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override {
    return posix_.WriteAt(handle, offset, buf, n);
  }
  void Close(int handle) override { posix_.Close(handle); }
  bool TryLock(int handle, uint32_t offset, uint32_t length) override {
    return posix_.TryLock(handle, offset, length);
  }
  bool Lock(int handle, uint32_t offset, uint32_t length) override {
    return posix_.Lock(handle, offset, length);
  }
  bool Unlock(int handle, uint32_t offset, uint32_t length) override {
    return posix_.Unlock(handle, offset, length);
  }
  void Pause(uint32_t microseconds) override { posix_.Pause(microseconds); }

 private:
  platform::FileSystem& fs_;
  index::PosixFileApi posix_;
};

}  // namespace korvan::host
