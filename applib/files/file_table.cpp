#include "applib/files/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "applib/files/open_files.h"
#include "applib/client/record_locks.h"
#include "applib/errors/run_time_error.h"
#include "platform/dos_path.h"
#include "platform/dos_pattern.h"

namespace korvan::applib {
namespace {

static_assert(kLastFileNumber <= kMaxFileNumber, "every file number must fit the registry");

std::array<ProgramFile, kLastFileNumber>& Table() {
  static std::array<ProgramFile, kLastFileNumber> table;
  return table;
}

bool InRange(int16_t file) { return file >= kFirstFileNumber && file <= kLastFileNumber; }

bool Refused(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

// The last component of `path`, without its directory.
std::string_view LastComponent(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// DOS tells a missing file from a missing directory; ENOENT covers both.
int16_t ErrorForPath(int err, const std::string& path) {
  if (err != ENOENT) return RunTimeErrorForErrno(err);
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? rte::kFileNotFound
                                                             : rte::kPathNotFound;
}

// Flags of the descriptor to try, in order: read-write first, then only
// what the open needs.
std::vector<int> OpenFlagsToTry(const OpenRequest& r) {
  int extra = 0;
  if (r.kind != FileKind::kInput) extra |= O_CREAT;
  if (r.kind == FileKind::kAppend) extra |= O_APPEND;
  if (r.with_sharing) {
    switch (r.access) {
      case FileAccess::kRead: return {O_RDWR | extra, O_RDONLY | extra};
      case FileAccess::kWrite: return {O_RDWR | extra, O_WRONLY | extra};
      case FileAccess::kReadWrite: return {O_RDWR | extra};
    }
  }
  switch (r.kind) {
    case FileKind::kInput: return {O_RDWR, O_RDONLY};
    case FileKind::kOutput:
    case FileKind::kAppend: return {O_RDWR | extra, O_WRONLY | extra};
    case FileKind::kRandom: return {O_RDWR | extra, O_RDONLY, O_WRONLY};
  }
  return {};
}

// What an open without sharing modes does with the file.
FileAccess PlainAccess(FileKind kind, int fd_flags) {
  switch (kind) {
    case FileKind::kInput: return FileAccess::kRead;
    case FileKind::kOutput:
    case FileKind::kAppend: return FileAccess::kWrite;
    case FileKind::kRandom: break;
  }
  switch (fd_flags & O_ACCMODE) {
    case O_RDONLY: return FileAccess::kRead;
    case O_WRONLY: return FileAccess::kWrite;
    default: return FileAccess::kReadWrite;
  }
}

bool Includes(FileAccess a, FileAccess part) { return (int(a) & int(part)) != 0; }

}  // namespace

int16_t OpenProgramFile(int16_t file, std::string_view dos_name, const OpenRequest& request) {
  if (!InRange(file)) return rte::kBadFileNameOrNumber;
  if (FindProgramFile(file) != nullptr) return rte::kFileAlreadyOpen;
  const bool random = request.kind == FileKind::kRandom;
  if (random && request.record_length < 1) return rte::kBadRecordLength;
  if (platform::HasDosWildcard(LastComponent(dos_name))) return rte::kBadFileName;
  platform::PathResult resolved = platform::ResolveDosPath(dos_name);
  if (!resolved.ok()) return rte::kBadFileName;
  const std::string& path = resolved.path;

  int fd = -1;
  int used_flags = 0;
  int first_err = 0;
  for (int flags : OpenFlagsToTry(request)) {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd >= 0) {
      used_flags = flags;
      break;
    }
    if (first_err == 0) first_err = errno;
    if (!Refused(errno)) break;
  }
  if (fd < 0) return ErrorForPath(first_err, path);

  auto fail = [fd](int16_t number) {
    close(fd);
    return number;
  };
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(RunTimeErrorForErrno(errno));
  if (S_ISDIR(st.st_mode)) return fail(RunTimeErrorForErrno(EISDIR));

  FileAccess access =
      request.with_sharing ? request.access : PlainAccess(request.kind, used_flags);
  ShareMode mode = request.with_sharing ? request.mode : ShareMode::kCompatibility;
  if (int err = TakeShareLocks(fd, access, mode); err != 0)
    return fail(RunTimeErrorForErrno(err));

  if (request.kind == FileKind::kOutput && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)
    return fail(RunTimeErrorForErrno(errno));

  const int32_t record_length = random ? request.record_length : kSequentialRecordLength;
  if (!RegisterOpenFile(file, fd, record_length)) return fail(rte::kFileAlreadyOpen);

  const int acc = used_flags & O_ACCMODE;
  const bool fd_reads = acc != O_WRONLY;
  const bool fd_writes = acc != O_RDONLY;
  ProgramFile& entry = Table()[size_t(file - 1)];
  entry = ProgramFile{};
  entry.fd = fd;
  entry.kind = request.kind;
  entry.record_length = record_length;
  entry.path = path;
  switch (request.kind) {
    case FileKind::kInput:
      entry.may_read = true;
      break;
    case FileKind::kOutput:
    case FileKind::kAppend:
      entry.may_write = true;
      break;
    case FileKind::kRandom:
      entry.may_read = fd_reads && Includes(access, FileAccess::kRead);
      entry.may_write = fd_writes && Includes(access, FileAccess::kWrite);
      break;
  }
  return 0;
}

ProgramFile* FindProgramFile(int16_t file) {
  if (!InRange(file)) return nullptr;
  ProgramFile& entry = Table()[size_t(file - 1)];
  return entry.fd >= 0 ? &entry : nullptr;
}

void CloseProgramFile(int16_t file) {
  ProgramFile* entry = FindProgramFile(file);
  if (entry == nullptr) return;
  // Closing the descriptor drops its locks; the lock table must not keep
  // entries that a later file of the same number would be unlocked for.
  const int16_t all_records = 0;
  RECUNLOCK(file, all_records);
  UnregisterOpenFile(file);
  close(entry->fd);
  *entry = ProgramFile{};
}

void CloseAllFiles() {
  RECUNLOCKALL();
  for (int16_t file = kFirstFileNumber; file <= kLastFileNumber; ++file) CloseProgramFile(file);
}

}  // namespace korvan::applib
