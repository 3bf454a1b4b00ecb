// The outcome of turning a name into a path: the path, or why there is none.
#pragma once

#include <string>
#include <string_view>

namespace korvan::platform {

enum class PathError {
  kNone = 0,
  kEmptyName,         // the name has no characters
  kNulInName,         // the name contains a zero byte
  kNotFound,          // no executable program answers to the name
  kNotExecutable,     // none does, but a file answers that may not be executed
  kNotAbsolute,       // a Linux path given for DOS form is not absolute
  kNotRepresentable,  // a Linux component holds a backslash
  kSystem,            // the operating system refused (errno is kept)
};

struct [[nodiscard]] PathResult {
  PathError error = PathError::kNone;
  std::string path;  // meaningful only when ok()

  bool ok() const { return error == PathError::kNone; }
};

// Whether a program's name can name anything at all: kEmptyName, kNulInName,
// or kNone.
inline PathError CheckDosName(std::string_view name) {
  if (name.empty()) return PathError::kEmptyName;
  if (name.find('\0') != std::string_view::npos) return PathError::kNulInName;
  return PathError::kNone;
}

// A short English text for `error`, for diagnostics.
const char* PathErrorText(PathError error);

}  // namespace korvan::platform
