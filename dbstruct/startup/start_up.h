// Start-up: what xstruc loads and sets before it draws its first screen,
// each time it starts (also when the suite menu starts it again).
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace korvan::dbstruct {

// The name under which xstruc appears in the suite menu and on the
// run-time error screen.
inline constexpr char kProgramName[] = "XSTRUC";
// " KORVAN·DB ": the suite's title, the middle dot code page 437's FAh.
inline constexpr char kSuiteTitle[] = " KORVAN\xFA" "DB ";

// The program's file numbers.
inline constexpr int16_t kSettingsFileNumber = 1;  // also the session-end batch file
inline constexpr int16_t kKeyTableFileNumber = 8;

// In this order: the key table "TABLE.KYS" read as file 8 into the
// library's shared variables; the cursor hidden, its shape scan lines 11-12
// on the monochrome adapter, else 6-7; SETNORM; the installation settings
// "KORVAN.CFG" read as file 1, FORE and BACK from them and copied into FORE2
// and BACK2; SETNORM. A file that is missing, cannot be read or ends before
// its last item raises its run-time error (53, 62, ...), and one that is
// not a regular file (a FIFO, a device, a directory) 75; nothing of it is
// kept then.
void StartUp();

// The bytes of file `dos_name`, opened for sequential input as file number
// `file`, read to its end (or a Ctrl-Z) and closed again. A failure is the
// run-time error of the open or the read, raised at `where`; anything but
// a regular file (also through a symbolic link) is refused before it is
// opened, with 75 (path/file access error), and never waited on.
std::string ReadWholeFile(int16_t file, const std::string& dos_name,
                          std::source_location where = std::source_location::current());

}  // namespace korvan::dbstruct
