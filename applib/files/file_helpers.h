// File and directory helpers of the application library. None of them stops
// the program: a failure becomes a flag (or an empty result), never a
// run-time error. Names are DOS names, resolved by platform/dos_path.h;
// patterns follow platform/dos_pattern.h. Flags and numbers are 16-bit.
#pragma once

#include <cstdint>
#include <string>

#include "applib/files/file_table.h"

namespace korvan::applib {

// Size of the directory-search buffer of DIRFIRST and DIRNEXT, and of the
// current-directory buffer of CURDIR; both grow when a longer name needs it.
inline constexpr size_t kSearchBufferSize = 40;
inline constexpr size_t kDirectoryBufferSize = 64;

// Starts the program's one directory search on the pattern that `buffer`
// holds before its first NUL, over ordinary files only. The first name
// found goes to the start of `buffer`, NUL-ended (the buffer is grown with
// NUL bytes to at least 40 bytes and to fit the name); with no match, or a
// pattern whose directory cannot be read, buffer[0] := NUL.
void DIRFIRST(std::string& buffer);
// The next name of the search the last DIRFIRST began, as DIRFIRST puts it.
// The search lists the directory as it was when it began.
void DIRNEXT(std::string& buffer);

// found := 1 and name := the bare name (no directory) of the first file
// matching pattern `name`; or found := 0 and name unchanged. Starts a new
// directory search.
void SEARCH(std::string& name, int16_t& found);
// The same for the next file of the search.
void SEARCHNEXT(std::string& name, int16_t& found);

// Deletes file `name`; ok := 1, or 0 when it could not be deleted: missing,
// a directory, a wildcard in the name, or read-only (no write permission,
// as DOS keeps read-only files).
void DELFILE(const std::string& name, int16_t& ok);

// Renames (or moves) file `old_name` to `new_name`; ok := 1, or 0 when that
// failed, also when an entry of the new name exists in any case of its
// letters: a rename never replaces a file.
void RENFILE(const std::string& old_name, const std::string& new_name, int16_t& ok);

// Opens `name` as file number `file`; failed := 0, or 1 when the open
// failed (nothing is then opened). A number already open with `length` 0
// is left as it is and reports success. `length` 0 gives a sequential file
// by `mode`: "I" input, "O" output, any other text append; otherwise a
// random file of records of `length` bytes. With `share` "Y" the file is
// opened with the DOS access and sharing modes; `lock` 0 compatibility,
// 1 deny none, 2 deny read and write, 3 deny write, other values deny read.
// Any other `share` opens in compatibility mode whatever `lock` is.
void OPENFILE(const std::string& name, const int16_t& file, const std::string& mode,
              const int16_t& length, const std::string& share, const int16_t& lock,
              int16_t& failed);

// Closes file number `file`; with `share` "Y" every record lock the program
// holds is released first. Reports nothing.
void CLOSEFILE(const int16_t& file, const std::string& share);

// drive := the current drive number (1 = A; always 3, drive C, the root);
// buffer := the current directory below the root, NUL-ended, without drive
// and without a leading "\" (grown with NUL bytes to at least 64 bytes and
// to fit). When the current directory has no DOS form, buffer[0] := NUL.
void CURDIR(int16_t& drive, std::string& buffer);

// name := the directory, ending in "\", in which file `name` is found:
// first the current directory ("C:\" and the text of CURDIR), then each
// directory of the ";"-separated list in the environment variable KVRUN, in
// order (an empty entry stands for "\", the root); or the empty text when
// it is in none of them.
void FINDPATH(std::string& name);

}  // namespace korvan::applib
