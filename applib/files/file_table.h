// The program's one table of open data files, by file number, as its open,
// read, write and close statements know them and as the record locks find
// them (client/record_locks.h): a handle of the file system in use, the
// record length, and what the program may do through it. The table itself
// is a shared variable (shared_variables.files).
//
// A handle is opened read-write whenever the file allows it, whatever the
// program means to do, so that region locks (which want a writable handle)
// work on every file as they do on any DOS handle; only when that is refused
// does it fall back to the access the program asked for. What the program
// may do through a file is fixed by its kind and access below, not by the
// handle. Handles of the real file system are close-on-exec.
//
// Single-threaded, like the rest of the program state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "applib/files/files_state.h"
#include "applib/files/share_modes.h"
#include "platform/file_system.h"

namespace korvan::applib {

// The file system the program's files live on: the real one unless a test
// made another current (a shared variable, so ResetSharedVariables goes
// back to the real one).
platform::FileSystem& Files();
// nullptr: the real one.
void UseFileSystem(platform::FileSystem* fs);

// The run-time error of a call on the resolved path `path` of Files() that
// failed with errno `err`: RunTimeErrorForErrno's, except that ENOENT is
// "Path not found" (76) when the directory part of `path` is missing, as
// DOS tells the two apart.
int16_t RunTimeErrorForPath(int err, const std::string& path);

struct OpenRequest {
  FileKind kind = FileKind::kInput;
  int32_t record_length = 0;  // random files only
  // With sharing: `access` as given, `mode` as given. Without: the access
  // the kind needs (a random file read-write, else read-only, else
  // write-only, whichever the file allows) and compatibility mode.
  bool with_sharing = false;
  FileAccess access = FileAccess::kRead;
  ShareMode mode = ShareMode::kCompatibility;
};

// Opens `dos_name` (resolved by ResolveDosPath) as file number `file`.
// Returns 0, or the run-time error number of the failure, leaving nothing
// open: 52 number out of range, 55 number in use, 59 record length below 1
// for a random file, 64 empty name or a wildcard in it, 70 refused by the
// sharing modes of another open, 53 / 76 file or path missing, or the
// number of the system error. An output file is emptied only once its
// sharing modes have been granted.
[[nodiscard]] int16_t OpenProgramFile(int16_t file, std::string_view dos_name,
                                      const OpenRequest& request);

// The open file of number `file`, or nullptr.
ProgramFile* FindProgramFile(int16_t file);

// Closes file number `file`, releasing and forgetting the record locks
// noted for it. Nothing when it is not open. Returns 0, or the run-time
// error number of a close that reported a lost write (the file is closed
// all the same).
int16_t CloseProgramFile(int16_t file);

// Closes every file the program has open, after releasing every record
// lock it holds. Close errors are not reported.
void CloseAllFiles();

}  // namespace korvan::applib
