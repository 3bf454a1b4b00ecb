// Finding the executable file a DOS program name stands for.
//
// Each try resolves a candidate through ResolveDosPath and accepts it only
// when it is an executable regular file. Candidates, in order:
//   - name without extension: as given, then with ".COM", then with ".EXE";
//   - name with extension .COM or .EXE: as given, then without extension;
//   - any other extension: as given only.
// So "XCONFG" and "XCONFG.EXE" both find ./xconfg. When the current
// directory yields nothing and the name starts with neither "\" nor "/" and
// has no drive prefix, each entry of the search list is tried in order with
// the same candidates.
#pragma once

#include <string_view>

#include "platform/file_system.h"
#include "platform/path_result.h"

namespace korvan::platform {

// Looks `dos_name` up in the current directory, then in `search_list`:
// directories separated by ":" or ";" (a ":" right after a lone drive
// letter opening an entry belongs to a drive prefix, so "C:\BIN;D:\UTIL"
// and "/usr/bin:/bin" both work). Empty entries are skipped. The result is
// a path usable with exec: a relative one always holds a "/". Errors:
// kEmptyName, kNulInName, kNotFound, or kNotExecutable when no candidate is
// an executable but one exists (a file without execute permission, a
// directory).
PathResult FindProgram(std::string_view dos_name, std::string_view search_list,
                       FileSystem& fs = DefaultFileSystem());

// As above with the PATH environment variable as the search list.
PathResult FindProgram(std::string_view dos_name);

// The exit status of a program that was to run the program FindProgram did
// not find: kExitCannotRun (platform/child_process.h) for kNotExecutable,
// kExitNotFound for every other error.
int LookupFailureStatus(PathError error);

}  // namespace korvan::platform
