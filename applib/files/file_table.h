// The program's data files by file number, as its open, read, write and
// close statements know them. Every file opened here is also noted in the
// registry of applib/open_files.h, where the record locks find it.
//
// A descriptor is opened read-write whenever the file allows it, whatever
// the program means to do, so that region locks (which want a writable
// descriptor) work on every file as they do on any DOS handle; only when
// that is refused does it fall back to the access the program asked for.
// What the program may do through a file is fixed by its kind and access
// below, not by the descriptor. Descriptors are close-on-exec.
//
// Single-threaded, like the rest of the program state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "applib/files/share_modes.h"

namespace korvan::applib {

inline constexpr int16_t kFirstFileNumber = 1;
inline constexpr int16_t kLastFileNumber = 255;

// The record length noted for a sequential file (the record locks need one):
// the length DOS programs give a file opened without one.
inline constexpr int32_t kSequentialRecordLength = 128;

enum class FileKind {
  kInput,   // sequential, read from the start
  kOutput,  // sequential, created or emptied
  kAppend,  // sequential, created if missing, written at its end
  kRandom,  // records of a fixed length, created if missing
};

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

struct ProgramFile {
  int fd = -1;
  FileKind kind = FileKind::kInput;
  int32_t record_length = kSequentialRecordLength;
  bool may_read = false;   // through ReadLine or GetRecord
  bool may_write = false;  // through WriteText, WriteLine or PutRecord
  std::string path;        // the Linux path that was opened

  // Sequential input: bytes read from the file but not yet by the program.
  std::string ahead;
  size_t ahead_pos = 0;
  // Random: the last GetRecord reached beyond the end of the file.
  bool past_end = false;
};

// Opens `dos_name` (resolved by ResolveDosPath) as file number `file`.
// Returns 0, or the run-time error number of the failure, leaving nothing
// open: 52 number out of range, 55 number in use, 59 record length below 1
// for a random file, 64 empty name or a wildcard in it, 70 refused by the
// sharing modes of another open, 53 / 76 file or path missing, or the
// number of the system error. An output file is emptied only once its
// sharing modes have been granted.
int16_t OpenProgramFile(int16_t file, std::string_view dos_name, const OpenRequest& request);

// The open file of number `file`, or nullptr.
ProgramFile* FindProgramFile(int16_t file);

// Closes file number `file`: the record locks noted for it are released
// and forgotten, and it leaves the registry. Nothing when it is not open;
// close errors are not reported.
void CloseProgramFile(int16_t file);

// Closes every file the program has open, after releasing every record
// lock it holds.
void CloseAllFiles();

}  // namespace korvan::applib
