// Index files named the DOS way: every name an open or create receives is
// resolved through the platform's DOS names first ("ACCOUNTS.SY" opens
// accounts.sy; a new file keeps the program's spelling). Everything else is
// plain POSIX files with open-file-description locks.
#pragma once

#include <functional>

#include "index/file_api.h"
#include "platform/file_system.h"

namespace korvan::host {

class DosFileApi final : public index::PosixFileApi {
 public:
  explicit DosFileApi(platform::FileSystem& fs = platform::DefaultFileSystem()) : fs_(fs) {}

  // -1 when the name cannot be resolved (empty) or the file cannot be
  // opened or created.
  int Open(const char* path, bool create, bool shared) override;

  // A waiting lock (close and close all in multi-user mode) asks `ends`
  // every few milliseconds while the lock is held elsewhere, and gives up
  // without it (false) once the answer is true: the host ends meanwhile.
  // Without it, the wait is a plain blocking lock.
  void set_wait_ends(std::function<bool()> ends) { wait_ends_ = std::move(ends); }
  bool Lock(int handle, index::LockKind kind, index::LockRange range) override;

 private:
  platform::FileSystem& fs_;
  std::function<bool()> wait_ends_;
};

}  // namespace korvan::host
