#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/file_system.h"

namespace korvan::platform {
namespace {

class PosixFileSystem final : public FileSystem {
 public:
  bool Exists(const std::string& path) override {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  bool ListDirectory(const std::string& dir,
                     std::vector<std::string>* names) override {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
        continue;
      names->emplace_back(e->d_name);
    }
    closedir(d);
    return true;
  }

  bool IsExecutableFile(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // access() alone would let root "execute" a file without any x bit.
    return (st.st_mode & 0111) != 0 && access(path.c_str(), X_OK) == 0;
  }
};

}  // namespace

FileSystem& DefaultFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace korvan::platform
