#include "applib/files/file_table.h"

#include <cerrno>
#include <vector>

#include "applib/client/record_locks.h"
#include "applib/errors/run_time_error.h"
#include "applib/shared_variables.h"
#include "platform/dos_path.h"
#include "platform/dos_pattern.h"

namespace korvan::applib {
namespace {

using platform::FileAccess;
using platform::OpenFlags;

bool InRange(int16_t file) { return file >= kFirstFileNumber && file <= kLastFileNumber; }

ProgramFile& Entry(int16_t file) { return shared_variables.files[size_t(file - 1)]; }

bool Refused(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

// The last component of `path`, without its directory.
std::string_view LastComponent(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// How to open the handle, in order of preference: read-write first, then
// only what the open needs.
std::vector<OpenFlags> OpenFlagsToTry(const OpenRequest& r) {
  const bool create = r.kind != FileKind::kInput;
  const bool append = r.kind == FileKind::kAppend;
  auto flags = [&](FileAccess access) { return OpenFlags{access, create, append}; };
  if (r.with_sharing) {
    switch (r.access) {
      case FileAccess::kRead: return {flags(FileAccess::kReadWrite), flags(FileAccess::kRead)};
      case FileAccess::kWrite: return {flags(FileAccess::kReadWrite), flags(FileAccess::kWrite)};
      case FileAccess::kReadWrite: return {flags(FileAccess::kReadWrite)};
    }
  }
  switch (r.kind) {
    case FileKind::kInput: return {flags(FileAccess::kReadWrite), flags(FileAccess::kRead)};
    case FileKind::kOutput:
    case FileKind::kAppend: return {flags(FileAccess::kReadWrite), flags(FileAccess::kWrite)};
    case FileKind::kRandom:
      return {flags(FileAccess::kReadWrite), {FileAccess::kRead, false, false},
              {FileAccess::kWrite, false, false}};
  }
  return {};
}

// What an open without sharing modes does with the file.
FileAccess PlainAccess(FileKind kind, FileAccess handle_access) {
  switch (kind) {
    case FileKind::kInput: return FileAccess::kRead;
    case FileKind::kOutput:
    case FileKind::kAppend: return FileAccess::kWrite;
    case FileKind::kRandom: break;
  }
  return handle_access;
}

}  // namespace

platform::FileSystem& Files() {
  platform::FileSystem* fs = shared_variables.file_system;
  return fs != nullptr ? *fs : platform::DefaultFileSystem();
}

void UseFileSystem(platform::FileSystem* fs) { shared_variables.file_system = fs; }

// DOS tells a missing file from a missing directory; ENOENT covers both.
int16_t RunTimeErrorForPath(int err, const std::string& path) {
  if (err != ENOENT) return RunTimeErrorForErrno(err);
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  platform::Result<platform::EntryInfo> st = Files().Stat(dir, /*follow_links=*/true);
  return st.ok() && st->kind == platform::EntryKind::kDirectory ? rte::kFileNotFound
                                                                : rte::kPathNotFound;
}

int16_t OpenProgramFile(int16_t file, std::string_view dos_name, const OpenRequest& request) {
  if (!InRange(file)) return rte::kBadFileNameOrNumber;
  if (FindProgramFile(file) != nullptr) return rte::kFileAlreadyOpen;
  const bool random = request.kind == FileKind::kRandom;
  if (random && request.record_length < 1) return rte::kBadRecordLength;
  if (platform::HasDosWildcard(LastComponent(dos_name))) return rte::kBadFileName;
  platform::FileSystem& fs = Files();
  platform::PathResult resolved = platform::ResolveDosPath(dos_name, fs);
  if (!resolved.ok()) return rte::kBadFileName;
  const std::string& path = resolved.path;

  platform::FileHandle handle = -1;
  OpenFlags used;
  int first_err = 0;
  for (const OpenFlags& flags : OpenFlagsToTry(request)) {
    platform::Result<platform::FileHandle> opened = fs.Open(path, flags);
    if (opened.ok()) {
      handle = *opened;
      used = flags;
      break;
    }
    if (first_err == 0) first_err = opened.error();
    if (!Refused(opened.error())) break;
  }
  if (handle < 0) return RunTimeErrorForPath(first_err, path);

  auto fail = [&fs, handle](int16_t number) {
    (void)fs.Close(handle);
    return number;
  };
  platform::Result<platform::EntryInfo> st = fs.StatOpen(handle);
  if (!st.ok()) return fail(RunTimeErrorForErrno(st.error()));
  if (st->kind == platform::EntryKind::kDirectory) return fail(RunTimeErrorForErrno(EISDIR));

  const FileAccess access =
      request.with_sharing ? request.access : PlainAccess(request.kind, used.access);
  const ShareMode mode = request.with_sharing ? request.mode : ShareMode::kCompatibility;
  if (int err = TakeShareLocks(fs, handle, used.access, access, mode); err != 0)
    return fail(RunTimeErrorForErrno(err));

  if (request.kind == FileKind::kOutput && st->kind == platform::EntryKind::kRegular) {
    if (platform::Status emptied = fs.Truncate(handle, 0); !emptied.ok())
      return fail(RunTimeErrorForErrno(emptied.error()));
  }

  ProgramFile& entry = Entry(file);
  entry = ProgramFile{};
  entry.open = true;
  entry.handle = handle;
  entry.handle_access = used.access;
  entry.kind = request.kind;
  entry.record_length = random ? request.record_length : kSequentialRecordLength;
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
      entry.may_read = platform::Reads(used.access) && platform::Reads(access);
      entry.may_write = platform::Writes(used.access) && platform::Writes(access);
      break;
  }
  return 0;
}

ProgramFile* FindProgramFile(int16_t file) {
  if (!InRange(file)) return nullptr;
  ProgramFile& entry = Entry(file);
  return entry.open ? &entry : nullptr;
}

int16_t CloseProgramFile(int16_t file) {
  ProgramFile* entry = FindProgramFile(file);
  if (entry == nullptr) return 0;
  // Closing the handle drops its locks; the lock table must not keep
  // entries that a later file of the same number would be unlocked for.
  const int16_t all_records = 0;
  RECUNLOCK(file, all_records);
  const platform::Status closed = Files().Close(entry->handle);
  *entry = ProgramFile{};
  return closed.ok() ? 0 : RunTimeErrorForErrno(closed.error());
}

void CloseAllFiles() {
  RECUNLOCKALL();
  for (int16_t file = kFirstFileNumber; file <= kLastFileNumber; ++file)
    (void)CloseProgramFile(file);
}

}  // namespace korvan::applib
