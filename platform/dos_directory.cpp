#include "platform/dos_directory.h"

#include <string>

namespace korvan::platform {

PathResult ToDosDirectory(std::string_view linux_path) {
  PathResult result;
  if (linux_path.empty()) {
    result.error = PathError::kEmptyName;
  } else if (linux_path.find('\0') != std::string_view::npos) {
    result.error = PathError::kNulInName;
  } else if (linux_path.front() != '/') {
    result.error = PathError::kNotAbsolute;
  } else if (linux_path.find('\\') != std::string_view::npos) {
    // A backslash would read back as a separator.
    result.error = PathError::kNotRepresentable;
  }
  if (!result.ok()) return result;

  size_t pos = 0;
  while (pos < linux_path.size()) {
    if (linux_path[pos] == '/') {
      ++pos;
      continue;
    }
    size_t end = linux_path.find('/', pos);
    if (end == std::string_view::npos) end = linux_path.size();
    if (!result.path.empty()) result.path += '\\';
    result.path.append(linux_path.substr(pos, end - pos));
    pos = end;
  }
  return result;
}

PathResult CurrentDosDirectory(FileSystem& fs) {
  Result<std::string> cwd = fs.CurrentDirectory();
  if (!cwd.ok()) {
    PathResult result;
    result.error = PathError::kSystem;
    return result;
  }
  return ToDosDirectory(*cwd);
}

}  // namespace korvan::platform
