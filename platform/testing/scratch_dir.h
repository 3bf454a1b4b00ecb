// A fresh directory under $TMPDIR (or /tmp) for one test, removed with all
// its contents on destruction; optionally the current directory meanwhile.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/unique_fd.h"

namespace korvan::platform::testing {

class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/korvan-XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    if (entered_) (void)chdir(previous_.c_str());
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
    }
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Makes it the current directory until destruction.
  bool Enter() {
    std::error_code ec;
    previous_ = std::filesystem::current_path(ec).string();
    entered_ = !ec && chdir(path_.c_str()) == 0;
    return entered_;
  }

  bool MakeDir(const std::string& rel) const {
    return mkdir((*this / rel).c_str(), 0755) == 0;
  }
  // An empty file with permission bits `mode` (applied after the umask).
  bool MakeFile(const std::string& rel, mode_t mode = 0644) const {
    std::string p = *this / rel;
    if (!UniqueFd(open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode)).valid()) return false;
    return chmod(p.c_str(), mode) == 0;
  }
  bool MakeExecutable(const std::string& rel) const { return MakeFile(rel, 0755); }

 private:
  std::string path_;
  std::string previous_;
  bool entered_ = false;
};

}  // namespace korvan::platform::testing
