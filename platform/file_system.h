// The platform layer's only access to the file system, as DOS offered it to
// programs: names and directories (exists, list, look at an entry, the
// current directory, delete, rename), and files by handle (open with an
// access, read and write at an offset, truncate, sync, close, region
// locks); and, for files written beside their targets and renamed into
// place (replacement_file.h), an exclusive create, a rename that replaces,
// the target behind a name's links, whether a name still leads to a file
// held open, and the owner and permission bits of one file given to
// another.
// Everything else uses DefaultFileSystem(); tests substitute MemFileSystem
// (platform/testing/mem_file_system.h), which keeps files in memory and can
// make any call fail.
//
// Failures carry the errno they stand for, whichever implementation made
// them, so that a caller maps them one way. Paths are Linux paths, absolute
// or relative to the current directory; DOS names are resolved before they
// get here (platform/dos_path.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace korvan::platform {

enum class EntryKind { kRegular, kDirectory, kFifo, kOther };

struct EntryInfo {
  EntryKind kind = EntryKind::kRegular;
  // The name is a symbolic link (only when links are not followed).
  bool symbolic_link = false;
  // DOS's read-only attribute: this program may not write to the file.
  bool read_only = false;
  uint64_t size = 0;
};

enum class FileAccess { kRead = 1, kWrite = 2, kReadWrite = 3 };

inline bool Reads(FileAccess a) { return (int(a) & int(FileAccess::kRead)) != 0; }
inline bool Writes(FileAccess a) { return (int(a) & int(FileAccess::kWrite)) != 0; }

struct OpenFlags {
  FileAccess access = FileAccess::kRead;
  bool create = false;  // create the file when it does not exist
  bool append = false;  // every write goes to the end, whatever its offset
  // Only a new file (with create): EEXIST when the name exists in any
  // form, a symbolic link included, which is never followed.
  bool exclusive = false;
  // A file written under a temporary name, to be renamed into place or
  // deleted: until then a termination signal removes it
  // (temporary_files.h). With create and exclusive.
  bool temporary = false;
  // A file this creates is readable and writable by its owner alone, until
  // its mode is set (CopyOwnerAndMode).
  bool owner_only = false;
  // A FIFO or a device opens without waiting for its other end (and its
  // reads then do not wait either); a regular file is opened as without it.
  bool nonblocking = false;
};

// A handle of an open file: its own open file description, so that its
// locks are its own (as a DOS handle's are), also against other handles of
// this program. Handles are never negative.
using FileHandle = int;

enum class LockType { kShared, kExclusive, kUnlock };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Names and directories.

  // True when `path` names a directory entry of any kind; a symbolic link
  // counts even when its target is missing.
  virtual bool Exists(const std::string& path) = 0;
  // Appends the entry names of directory `dir` to `names`, "." and ".."
  // left out, in no particular order. False when `dir` cannot be read.
  virtual bool ListDirectory(const std::string& dir, std::vector<std::string>* names) = 0;
  // True when `path`, after symbolic links, is a regular file that this
  // process may execute.
  virtual bool IsExecutableFile(const std::string& path) = 0;
  // The entry `path` names, after symbolic links when `follow_links`.
  virtual Result<EntryInfo> Stat(const std::string& path, bool follow_links) = 0;
  // The absolute path of the current directory.
  virtual Result<std::string> CurrentDirectory() = 0;
  // Removes the name `path` (not a directory). Open handles keep the file.
  virtual Status Delete(const std::string& path) = 0;
  // Renames `from` to `to`, never replacing an existing entry (EEXIST).
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Renames `from` to `to` in one step, replacing an entry `to` that is not
  // a directory (EISDIR): a symbolic link `to` is replaced itself, its
  // target left alone.
  virtual Status Replace(const std::string& from, const std::string& to) = 0;
  // The absolute path of the entry `path` names, with every symbolic link
  // on the way resolved.
  virtual Result<std::string> RealPath(const std::string& path) = 0;

  // Files by handle. A handle that is not open fails with EBADF.

  // Opens (and with flags.create makes, readable and writable by all as the
  // umask allows) the file `path`. A directory opens only for reading.
  virtual Result<FileHandle> Open(const std::string& path, const OpenFlags& flags) = 0;
  virtual Result<EntryInfo> StatOpen(FileHandle handle) = 0;
  // Whether `path`, after symbolic links, names the very file that `handle`
  // holds (not another one renamed over it meanwhile).
  virtual Result<bool> NameLeadsTo(const std::string& path, FileHandle handle) = 0;
  // Gives the file of `to` the permission bits of the file of `from`, and
  // its owner and group where this process may.
  virtual Status CopyOwnerAndMode(FileHandle from, FileHandle to) = 0;
  // Reads up to `n` bytes at `offset`; fewer only at the end of the file.
  // On a file without positions (a pipe, a terminal) the offset is ignored
  // and the bytes come in order.
  virtual Result<size_t> ReadAt(FileHandle handle, uint64_t offset, void* buf, size_t n) = 0;
  // Writes all `n` bytes at `offset`, or fails; a failed write may have
  // written a first part (a disk that filled up: ENOSPC). The offset is
  // ignored as for ReadAt, and by a handle opened to append.
  virtual Status WriteAt(FileHandle handle, uint64_t offset, const void* buf, size_t n) = 0;
  virtual Status Truncate(FileHandle handle, uint64_t size) = 0;
  // Writes what the file holds through to its disk; on a handle of a
  // directory, its entries (so that a rename in it lasts).
  virtual Status Sync(FileHandle handle) = 0;
  // Closes the handle, which is gone whatever the result; a failure reports
  // a write that was lost. The handle's locks go with it.
  virtual Status Close(FileHandle handle) = 0;
  // Takes or releases a lock on `length` bytes from `offset` without
  // waiting: EAGAIN when another handle holds a lock that conflicts (any
  // lock conflicts with an exclusive one). A shared lock needs a handle
  // that reads and an exclusive one a handle that writes (EBADF otherwise).
  // A lock replaces the handle's own locks on the bytes it covers.
  virtual Status Lock(FileHandle handle, LockType type, uint64_t offset, uint64_t length) = 0;
  // True when another handle holds a lock on those bytes that would refuse
  // a lock of `type`.
  virtual Result<bool> LockedByOther(FileHandle handle, LockType type, uint64_t offset,
                                     uint64_t length) = 0;
  // For a file that other machines share, right after a lock is taken:
  // drops what this machine's network file system client holds of the
  // file's bytes and size from before, so that the reads that follow see
  // what another machine wrote (platform/shared_file_cache.h). Nothing
  // where every program sees one copy (a local file system).
  virtual void Revalidate(FileHandle handle) {}
};

// POSIX calls on the real file system, with open-file-description locks;
// one instance for the process.
FileSystem& DefaultFileSystem();

}  // namespace korvan::platform
