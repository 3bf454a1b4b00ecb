#include "platform/path_result.h"

namespace korvan::platform {

const char* PathErrorText(PathError error) {
  switch (error) {
    case PathError::kNone: return "no error";
    case PathError::kEmptyName: return "empty name";
    case PathError::kNulInName: return "zero byte in name";
    case PathError::kNotFound: return "program not found";
    case PathError::kNotExecutable: return "not an executable file";
    case PathError::kNotAbsolute: return "path is not absolute";
    case PathError::kNotRepresentable: return "path has no DOS form";
    case PathError::kSystem: return "system call failed";
  }
  return "unknown error";
}

}  // namespace korvan::platform
