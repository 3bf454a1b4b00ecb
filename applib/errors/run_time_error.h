// Run-time errors of an application program: an error its own code does not
// handle (a failed file statement, exhausted memory, ...) travels as a
// RunTimeError up to the program's error trap, which shows the error screen.
// The error carries the run-time error number and the place of the program
// where it was raised.
#pragma once

#include <cstdint>
#include <source_location>
#include <span>
#include <stdexcept>

namespace korvan::applib {

// The run-time error numbers the library raises itself.
namespace rte {
inline constexpr int16_t kOverflow = 6;
inline constexpr int16_t kOutOfMemory = 7;
inline constexpr int16_t kDeviceTimeout = 24;
inline constexpr int16_t kFieldOverflow = 50;
inline constexpr int16_t kBadFileNameOrNumber = 52;
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kBadFileMode = 54;
inline constexpr int16_t kFileAlreadyOpen = 55;
inline constexpr int16_t kDeviceIoError = 57;
inline constexpr int16_t kFileAlreadyExists = 58;
inline constexpr int16_t kBadRecordLength = 59;
inline constexpr int16_t kDiskFull = 61;
inline constexpr int16_t kInputPastEnd = 62;
inline constexpr int16_t kBadRecordNumber = 63;
inline constexpr int16_t kBadFileName = 64;
inline constexpr int16_t kTooManyFiles = 67;
inline constexpr int16_t kDeviceUnavailable = 68;
inline constexpr int16_t kPermissionDenied = 70;
inline constexpr int16_t kRenameAcrossDisks = 74;
inline constexpr int16_t kPathFileAccessError = 75;
inline constexpr int16_t kPathNotFound = 76;
}  // namespace rte

class RunTimeError : public std::runtime_error {
 public:
  // `where` defaults to the place of the expression that constructs the
  // error; a library statement passes on the place of its caller instead.
  explicit RunTimeError(int16_t number,
                        std::source_location where = std::source_location::current());

  int16_t number() const { return number_; }
  // The source line (and file) at which the error was raised.
  uint32_t line() const { return where_.line(); }
  const std::source_location& where() const { return where_; }

 private:
  int16_t number_;
  std::source_location where_;
};

struct RunTimeErrorText {
  int16_t number;
  const char* description;
};

// Every error of the error screen with its description, as shown there,
// ascending by number.
std::span<const RunTimeErrorText> RunTimeErrorTexts();

// The description of `number`; "Unprintable error" for a number not listed.
const char* RunTimeErrorDescription(int16_t number);

// The run-time error the file layer reports for a failed system call that
// set `err`. ENOENT is "File not found"; where the directory part of a name
// is missing the file layer refines it to "Path not found" itself. An errno
// without a closer match is "Path/File access error".
int16_t RunTimeErrorForErrno(int err);

}  // namespace korvan::applib
