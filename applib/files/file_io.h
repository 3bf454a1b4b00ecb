// The program's read and write statements on its open data files (see
// applib/files/file_table.h). A failure is a run-time error: each statement throws
// RunTimeError with the error number and the place of its caller.
//   52 the file number is not open     54 the statement does not fit the kind
//   62 input past end of file          63 record number below 1
//   50 a record longer than the file's record length
//   75 a random file opened without the access the statement needs
//   and the number of a failed system call (61 disk full, 57 device I/O...).
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace korvan::applib {

// Sequential input: the next line, without its line end (CR LF or LF). A
// last line without a line end counts; a Ctrl-Z (1Ah) ends the file, as in
// DOS text files.
std::string ReadLine(int16_t file,
                     std::source_location where = std::source_location::current());

// Sequential input: every byte left before the end of the file or a
// Ctrl-Z, exactly as it stands (line ends included); empty when nothing is
// left. For readers of a whole file's items, whose quoted items may hold
// line ends.
std::string ReadRest(int16_t file,
                     std::source_location where = std::source_location::current());

// Sequential input: true when no line is left. Random: true when the last
// GetRecord reached beyond the end of the file. Other kinds: 54.
bool AtEndOfFile(int16_t file, std::source_location where = std::source_location::current());

// Sequential output or append: writes `text` as it is, or followed by CR LF.
void WriteText(int16_t file, std::string_view text,
               std::source_location where = std::source_location::current());
void WriteLine(int16_t file, std::string_view text,
               std::source_location where = std::source_location::current());

// Random: record `record` (from 1), exactly the record length long; the
// part beyond the end of the file reads as zero bytes.
std::string GetRecord(int16_t file, int32_t record,
                      std::source_location where = std::source_location::current());

// Random: writes `bytes`, filled up with zero bytes to the record length,
// as record `record` (from 1); the file grows as needed.
void PutRecord(int16_t file, int32_t record, std::string_view bytes,
               std::source_location where = std::source_location::current());

}  // namespace korvan::applib
