// The file layer's part of the program's shared variables
// (applib/shared_variables.h): the table of the program's open data files
// and its one directory search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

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

// One open data file (files/file_table.h).
struct ProgramFile {
  bool open = false;
  platform::FileHandle handle = -1;
  // What the handle was opened for; the program's own rights are below.
  platform::FileAccess handle_access = platform::FileAccess::kRead;
  FileKind kind = FileKind::kInput;
  int32_t record_length = kSequentialRecordLength;
  bool may_read = false;   // through ReadLine or GetRecord
  bool may_write = false;  // through WriteText, WriteLine or PutRecord
  std::string path;        // the Linux path that was opened

  // Sequential: where the next byte is read or written.
  uint64_t position = 0;
  // Sequential input: bytes read from the file but not yet by the program.
  std::string ahead;
  size_t ahead_pos = 0;
  // Random: the last GetRecord reached beyond the end of the file.
  bool past_end = false;
};

// Entry k holds file number k + 1.
using FileTable = std::array<ProgramFile, kLastFileNumber>;

// The program's one directory search: the names found when it began and
// how many of them have been handed out (files/file_helpers.h).
struct DirectorySearch {
  std::vector<std::string> names;
  size_t next = 0;
};

}  // namespace korvan::applib
