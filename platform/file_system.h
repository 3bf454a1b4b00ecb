// The platform layer's only access to the file system. Tests may substitute
// their own implementation; everything else uses DefaultFileSystem().
#pragma once

#include <string>
#include <vector>

namespace korvan::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when `path` names a directory entry of any kind; a symbolic link
  // counts even when its target is missing.
  virtual bool Exists(const std::string& path) = 0;
  // Appends the entry names of directory `dir` to `names`, "." and ".."
  // left out, in no particular order. False when `dir` cannot be read.
  virtual bool ListDirectory(const std::string& dir,
                             std::vector<std::string>* names) = 0;
  // True when `path`, after symbolic links, is a regular file that this
  // process may execute.
  virtual bool IsExecutableFile(const std::string& path) = 0;
};

// POSIX calls on the real file system; one instance for the process.
FileSystem& DefaultFileSystem();

}  // namespace korvan::platform
