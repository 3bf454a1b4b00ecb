// The program's open data files by file number, as the program opened them:
// each number names a descriptor and the record length the file was opened
// with. The file-opening helpers fill it; the record locks read it.
#pragma once

#include <cstdint>

namespace korvan::applib {

inline constexpr int16_t kMaxFileNumber = 255;

struct OpenFile {
  int fd = -1;
  int32_t record_length = 0;  // bytes per record, at least 1
};

// Notes file number `file` (1 .. kMaxFileNumber) as open on `fd` with records
// of `record_length` bytes. Fails, changing nothing, when the number is out
// of range or already in use, the descriptor is negative or the record
// length below 1. The registry never closes a descriptor.
bool RegisterOpenFile(int16_t file, int fd, int32_t record_length);
// Forgets file number `file`; an unknown number is ignored.
void UnregisterOpenFile(int16_t file);
// The open file of number `file`, or nullptr.
const OpenFile* FindOpenFile(int16_t file);

}  // namespace korvan::applib
