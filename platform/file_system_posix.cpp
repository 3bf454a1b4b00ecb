#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/shared_file_cache.h"
#include "platform/system_call.h"
#include "platform/temporary_files.h"

namespace korvan::platform {
namespace {

EntryInfo InfoOf(const struct stat& st) {
  EntryInfo info;
  info.kind = S_ISREG(st.st_mode)    ? EntryKind::kRegular
              : S_ISDIR(st.st_mode)  ? EntryKind::kDirectory
              : S_ISFIFO(st.st_mode) ? EntryKind::kFifo
                                     : EntryKind::kOther;
  info.symbolic_link = S_ISLNK(st.st_mode);
  info.size = uint64_t(st.st_size);
  return info;
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse to replace in one step: look first.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

class PosixFileSystem final : public FileSystem {
 public:
  bool Exists(const std::string& path) override {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      names->emplace_back(e->d_name);
    }
    closedir(d);
    return true;
  }

  bool IsExecutableFile(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // access() alone would let root "execute" a file without any x bit.
    return (st.st_mode & 0111) != 0 && access(path.c_str(), X_OK) == 0;
  }

  Result<EntryInfo> Stat(const std::string& path, bool follow_links) override {
    struct stat st;
    if ((follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
      return SystemFailure(path);
    EntryInfo info = InfoOf(st);
    // Read-only: nobody may write to it (which root still could), or this
    // program may not. A link itself has no such attribute.
    info.read_only = !S_ISLNK(st.st_mode) &&
                     ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0);
    return info;
  }

  Result<std::string> CurrentDirectory() override {
    std::string buf(256, '\0');
    while (getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) return SystemFailure("getcwd");
      buf.resize(buf.size() * 2);
    }
    buf.resize(buf.find('\0'));
    return buf;
  }

  Status Delete(const std::string& path) override {
    if (unlink(path.c_str()) != 0) return SystemFailure("cannot delete " + path);
    ForgetTemporaryFile(path);
    return {};
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (!RenameWithoutReplacing(from, to))
      return SystemFailure("cannot rename " + from + " to " + to);
    ForgetTemporaryFile(from);
    return {};
  }

  Status Replace(const std::string& from, const std::string& to) override {
    if (rename(from.c_str(), to.c_str()) != 0)
      return SystemFailure("cannot rename " + from + " to " + to);
    ForgetTemporaryFile(from);
    return {};
  }

  Result<std::string> RealPath(const std::string& path) override {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return SystemFailure("cannot resolve " + path);
    std::string resolved(real);
    std::free(real);
    return resolved;
  }

  Result<FileHandle> Open(const std::string& path, const OpenFlags& flags) override {
    int mode = flags.access == FileAccess::kRead    ? O_RDONLY
               : flags.access == FileAccess::kWrite ? O_WRONLY
                                                    : O_RDWR;
    if (flags.create) mode |= O_CREAT;
    if (flags.append) mode |= O_APPEND;
    if (flags.exclusive) mode |= O_EXCL;  // with O_CREAT, no link is followed
    if (flags.nonblocking) mode |= O_NONBLOCK;
    const mode_t permissions = flags.owner_only ? 0600 : 0666;
    const int fd =
        RetryOnInterrupt([&] { return ::open(path.c_str(), mode | O_CLOEXEC, permissions); });
    if (fd < 0) return SystemFailure("cannot open " + path);
    if (flags.temporary) (void)NoteTemporaryFile(path);
    return fd;
  }

  Result<EntryInfo> StatOpen(FileHandle handle) override {
    struct stat st;
    if (fstat(handle, &st) != 0) return SystemFailure("fstat");
    return InfoOf(st);
  }

  Result<bool> NameLeadsTo(const std::string& path, FileHandle handle) override {
    struct stat named, held;
    if (stat(path.c_str(), &named) != 0) return SystemFailure(path);
    if (fstat(handle, &held) != 0) return SystemFailure("fstat");
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }

  Status CopyOwnerAndMode(FileHandle from, FileHandle to) override {
    struct stat st;
    if (fstat(from, &st) != 0) return SystemFailure("fstat");
    // Owner first: changing it may clear set-id bits that the mode then sets.
    (void)!fchown(to, st.st_uid, st.st_gid);
    if (fchmod(to, st.st_mode & 07777) != 0) return SystemFailure("chmod");
    return {};
  }

  Result<size_t> ReadAt(FileHandle handle, uint64_t offset, void* buf, size_t n) override {
    size_t done = 0;
    bool positioned = true;
    while (done < n) {
      char* at = static_cast<char*>(buf) + done;
      const ssize_t r = RetryOnInterrupt([&] {
        return positioned ? pread(handle, at, n - done, off_t(offset + done))
                          : read(handle, at, n - done);
      });
      if (r < 0 && errno == ESPIPE && positioned) {
        positioned = false;
        continue;
      }
      if (r < 0) return SystemFailure("read");
      if (r == 0) break;
      done += size_t(r);
      if (!positioned) break;  // a stream gives what has come
    }
    return done;
  }

  Status WriteAt(FileHandle handle, uint64_t offset, const void* buf, size_t n) override {
    size_t done = 0;
    bool positioned = true;
    while (done < n) {
      const char* at = static_cast<const char*>(buf) + done;
      const ssize_t r = RetryOnInterrupt([&] {
        return positioned ? pwrite(handle, at, n - done, off_t(offset + done))
                          : write(handle, at, n - done);
      });
      if (r < 0 && errno == ESPIPE && positioned) {
        positioned = false;
        continue;
      }
      if (r < 0) return SystemFailure("write");
      if (r == 0) return SystemFailure("write", ENOSPC);
      done += size_t(r);
    }
    return {};
  }

  Status Truncate(FileHandle handle, uint64_t size) override {
    if (RetryOnInterrupt([&] { return ftruncate(handle, off_t(size)); }) != 0)
      return SystemFailure("truncate");
    return {};
  }

  Status Sync(FileHandle handle) override {
    if (RetryOnInterrupt([&] { return fsync(handle); }) != 0) return SystemFailure("sync");
    return {};
  }

  void Revalidate(FileHandle handle) override {
    if (!OnNetworkFileSystem(handle)) return;
    DropCachedPages(handle);
    RefreshFileSize(handle);
  }

  Status Close(FileHandle handle) override {
    // The descriptor is gone even when close reports an error.
    if (::close(handle) != 0 && errno != EINTR) return SystemFailure("close");
    return {};
  }

  Status Lock(FileHandle handle, LockType type, uint64_t offset, uint64_t length) override {
    struct flock l = Region(type, offset, length);
    if (RetryOnInterrupt([&] { return fcntl(handle, F_OFD_SETLK, &l); }) == 0) return {};
    return SystemFailure("lock", errno == EACCES ? EAGAIN : errno);
  }

  Result<bool> LockedByOther(FileHandle handle, LockType type, uint64_t offset,
                             uint64_t length) override {
    struct flock l = Region(type, offset, length);
    if (RetryOnInterrupt([&] { return fcntl(handle, F_OFD_GETLK, &l); }) != 0)
      return SystemFailure("lock query");
    return l.l_type != F_UNLCK;
  }

 private:
  static struct flock Region(LockType type, uint64_t offset, uint64_t length) {
    struct flock l = {};
    l.l_type = type == LockType::kShared ? F_RDLCK : type == LockType::kExclusive ? F_WRLCK
                                                                                  : F_UNLCK;
    l.l_whence = SEEK_SET;
    l.l_start = off_t(offset);
    l.l_len = off_t(length);
    return l;
  }
};

}  // namespace

FileSystem& DefaultFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace korvan::platform
