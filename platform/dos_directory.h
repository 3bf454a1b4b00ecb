// Linux directories read back in DOS form: the single drive C is the root,
// and a directory is its path below the root, components joined by "\",
// without a leading separator ("/home/user" reads as drive C, "home\user").
#pragma once

#include <string_view>

#include "platform/file_system.h"
#include "platform/path_result.h"

namespace korvan::platform {

inline constexpr char kDosDrive = 'C';

// The DOS form of absolute Linux path `linux_path` (repeated and trailing
// "/" ignored; "/" itself gives ""). Case is kept as on Linux. Errors:
// kEmptyName, kNulInName, kNotAbsolute, kNotRepresentable.
PathResult ToDosDirectory(std::string_view linux_path);

// The current directory in that form. Errors as above, or kSystem.
PathResult CurrentDosDirectory(FileSystem& fs = DefaultFileSystem());

}  // namespace korvan::platform
