// Index files named the DOS way: every name an open or create receives is
// resolved through the platform's DOS names first ("ACCOUNTS.SY" opens
// accounts.sy; a new file keeps the program's spelling). Everything else is
// plain POSIX files with open-file-description locks.
#pragma once

#include "index/file_api.h"
#include "platform/file_system.h"

namespace korvan::host {

class DosFileApi final : public index::PosixFileApi {
 public:
  explicit DosFileApi(platform::FileSystem& fs = platform::DefaultFileSystem()) : fs_(fs) {}

  // -1 when the name cannot be resolved (empty) or the file cannot be
  // opened or created.
  int Open(const char* path, bool create, bool shared) override;

 private:
  platform::FileSystem& fs_;
};

}  // namespace korvan::host
