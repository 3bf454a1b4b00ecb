// The files this program is writing under temporary names beside their
// targets, noted so that a termination signal does not leave them behind:
// the handlers of terminal_restore.h remove every noted file before the
// signal ends the program. The real file system notes a file opened with
// OpenFlags::temporary and forgets it once it is renamed or deleted
// (file_system.h). SIGKILL cannot be caught; the names such files carry
// say what they are.
//
// A few files at a time (kTemporaryFileSlots); a path is kept as given, so
// a relative one is removed from the current directory of the moment.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvan::platform {

inline constexpr size_t kTemporaryFileSlots = 8;

// Notes `path`; false when every slot is taken or the path is too long (the
// file is then simply not removed by a signal).
bool NoteTemporaryFile(std::string_view path);
// Forgets `path` when it is noted.
void ForgetTemporaryFile(std::string_view path);
// Removes every noted file and forgets it. Callable from a signal handler.
void RemoveTemporaryFilesNow();

}  // namespace korvan::platform
