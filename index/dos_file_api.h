// Index files named the DOS way, over any FileApi: every name an open or
// create receives is resolved through the platform's DOS names first
// ("ACCOUNTS.SY" opens accounts.sy; a new file keeps the program's
// spelling), and the wrapped FileApi opens the path that results.
#pragma once

#include "index/file_api.h"
#include "platform/file_system.h"

namespace korvan::index {

class DosFileApi final : public FileApiWrapper {
 public:
  // `names` is the file system that holds the files of `files`, in which
  // the names are looked up.
  explicit DosFileApi(FileApi& files, platform::FileSystem& names = platform::DefaultFileSystem())
      : FileApiWrapper(files), names_(names) {}

  // -1 when the name cannot be resolved (empty) or the file cannot be
  // opened or created.
  int Open(const char* path, bool create, bool shared) override;

 private:
  platform::FileSystem& names_;
};

}  // namespace korvan::index
