// DOS-style names to Linux paths.
//
// "\" and "/" both separate components. A drive prefix ("C:", any letter)
// stands for the root: "C:\DATA" is "/DATA", while "C:DATA" is relative to
// the current directory, as on a DOS drive. Each component of the path that
// exists is matched without regard to ASCII case: an entry spelled exactly
// as given wins; among entries differing only in case the lowest in byte
// order is taken. From the first component that does not exist on, the
// rest is kept as spelled, so a file created under the result carries the
// program's own spelling inside the resolved directory.
#pragma once

#include <string_view>

#include "platform/file_system.h"
#include "platform/path_result.h"

namespace korvan::platform {

// The Linux path for `dos_name`: absolute when the name starts with a
// separator (after any drive prefix), otherwise relative to the current
// directory, without a leading "./" (a bare drive prefix gives "."). "."
// and ".." pass through; repeated separators count as one; a trailing
// separator is kept. Errors: kEmptyName, kNulInName.
PathResult ResolveDosPath(std::string_view dos_name,
                          FileSystem& fs = DefaultFileSystem());

// True when `name` starts with a drive letter and a colon.
bool HasDrivePrefix(std::string_view name);

}  // namespace korvan::platform
