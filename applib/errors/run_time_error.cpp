#include "applib/errors/run_time_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

namespace korvan::applib {
namespace {

// Word for word as the error screen shows them.
constexpr std::array<RunTimeErrorText, 43> kTexts = {{
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement sctive"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
}};

constexpr const char* kUnprintable = "Unprintable error";

std::string Message(int16_t number) {
  return "run-time error " + std::to_string(number) + ": " + RunTimeErrorDescription(number);
}

}  // namespace

RunTimeError::RunTimeError(int16_t number, std::source_location where)
    : std::runtime_error(Message(number)), number_(number), where_(where) {}

std::span<const RunTimeErrorText> RunTimeErrorTexts() { return kTexts; }

const char* RunTimeErrorDescription(int16_t number) {
  auto it = std::lower_bound(kTexts.begin(), kTexts.end(), number,
                             [](const RunTimeErrorText& t, int16_t n) { return t.number < n; });
  return it != kTexts.end() && it->number == number ? it->description : kUnprintable;
}

int16_t RunTimeErrorForErrno(int err) {
  switch (err) {
    case ENOENT:
      return rte::kFileNotFound;
    case ENOTDIR:
      return rte::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:        // DOS says the same of a write-protected disk
    case EAGAIN:       // a lock held by another open of the file
      return rte::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return rte::kDiskFull;
    case EIO:
      return rte::kDeviceIoError;
    case ENOMEM:
      return rte::kOutOfMemory;
    case EMFILE:
    case ENFILE:
      return rte::kTooManyFiles;
    case EEXIST:
      return rte::kFileAlreadyExists;
    case EXDEV:
      return rte::kRenameAcrossDisks;
    case ENAMETOOLONG:
    case EILSEQ:
      return rte::kBadFileName;
    case EBADF:
      return rte::kBadFileNameOrNumber;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return rte::kDeviceUnavailable;
    case ETIMEDOUT:
      return rte::kDeviceTimeout;
    default:  // EISDIR, EBUSY, ETXTBSY, ELOOP, ENOTEMPTY, ...
      return rte::kPathFileAccessError;
  }
}

}  // namespace korvan::applib
