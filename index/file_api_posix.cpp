#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "index/file_api.h"
#include "platform/guarded_copy.h"

namespace korvan::index {
namespace {

// The farthest byte a standard-layout file can hold: 65,535 blocks of 256.
constexpr uint32_t kMapSpan = 65535u * 256u;
// Descriptors beyond this many are read with pread.
constexpr rlim_t kMostMappedDescriptors = 4096;

bool MappingWanted(ReadPath path) {
  if (path != ReadPath::kDefault) return path == ReadPath::kMapped;
  const char* off = std::getenv("KORVAN_NO_MMAP");
  return off == nullptr || *off == 0 || std::strcmp(off, "0") == 0;
}

size_t DescriptorTableSize() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return size_t(std::min(limit.rlim_cur, kMostMappedDescriptors));
}

// File systems whose pages another machine may change without this
// machine's mappings seeing it at once.
bool OnNetworkFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case 0x01161970:  // GFS2
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

ssize_t ReadWithPread(int fd, uint32_t offset, void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, off_t(offset) + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

bool SetLock(int fd, short type, uint32_t offset, uint32_t length, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

PosixFileApi::PosixFileApi(ReadPath path)
    : map_reads_(MappingWanted(path)), mappings_(map_reads_ ? DescriptorTableSize() : 0) {
  if (map_reads_) platform::InstallCopyGuard();
}

PosixFileApi::~PosixFileApi() {
  for (Mapping& m : mappings_)
    if (m.base != nullptr) ::munmap(const_cast<uint8_t*>(m.base), kMapSpan);
}

PosixFileApi::Mapping* PosixFileApi::MappingOf(int handle) {
  if (handle < 0 || size_t(handle) >= mappings_.size()) return nullptr;
  Mapping* m = &mappings_[size_t(handle)];
  return m->base != nullptr ? m : nullptr;
}

bool PosixFileApi::mapped(int handle) const {
  return handle >= 0 && size_t(handle) < mappings_.size() &&
         mappings_[size_t(handle)].base != nullptr;
}

int PosixFileApi::Open(const char* path, bool create, bool shared) {
  // Sharing is the default on POSIX: every open is "deny none".
  // Index files are read for every request: leave their access time alone
  // where the file's owner allows it.
  int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
  int fd;
  do {
    fd = ::open(path, flags | O_NOATIME, 0666);
    if (fd < 0 && errno == EPERM) fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  // Only a regular file is an index file: a FIFO or a device named like one
  // would block or answer nonsense (opened without blocking to find out).
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (fd < 0 || size_t(fd) >= mappings_.size()) return fd;
  // Without a mapping (none possible, or a shared file on a network file
  // system) every read is a pread.
  if (shared && OnNetworkFileSystem(fd)) return fd;
  void* base = ::mmap(nullptr, kMapSpan, PROT_READ, MAP_SHARED, fd, 0);
  if (base != MAP_FAILED) mappings_[size_t(fd)] = Mapping{static_cast<const uint8_t*>(base), 0};
  return fd;
}

// Copies from the mapping what lies within the file: a short count at its
// end, as pread gives. A fault (the file was shortened meanwhile) is a
// failed read, and the next read looks the size up again.
ssize_t PosixFileApi::ReadAt(int handle, uint32_t offset, void* buf, size_t n) {
  Mapping* m = MappingOf(handle);
  if (m == nullptr || uint64_t(offset) + n > kMapSpan) return ReadWithPread(handle, offset, buf, n);
  if (uint64_t(offset) + n > m->known_size) {
    struct stat st;
    if (::fstat(handle, &st) != 0) return -1;
    m->known_size = uint32_t(std::min<off_t>(st.st_size, kMapSpan));
  }
  const size_t got = offset >= m->known_size ? 0 : std::min<size_t>(n, m->known_size - offset);
  if (got > 0 && !platform::GuardedCopy(buf, m->base + offset, got)) {
    m->known_size = 0;
    return -1;
  }
  return ssize_t(got);
}

const uint8_t* PosixFileApi::InMemory(int handle, uint32_t& size) {
  Mapping* m = MappingOf(handle);
  if (m == nullptr) return nullptr;
  size = m->known_size;
  return m->base;
}

bool PosixFileApi::Guarded(int handle, void (*work)(void* context), void* context) {
  Mapping* m = MappingOf(handle);
  if (m == nullptr) {
    work(context);
    return true;
  }
  if (platform::RunGuarded(work, context, m->base, kMapSpan)) return true;
  m->known_size = 0;
  return false;
}

bool PosixFileApi::WriteAt(int handle, uint32_t offset, const void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(handle, static_cast<const char*>(buf) + done, n - done,
                         off_t(offset) + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(r);
  }
  // The file now reaches at least this far.
  if (Mapping* m = MappingOf(handle)) {
    const uint64_t reached = std::min<uint64_t>(uint64_t(offset) + n, kMapSpan);
    if (reached > m->known_size) m->known_size = uint32_t(reached);
  }
  return true;
}

void PosixFileApi::Close(int handle) {
  if (Mapping* m = MappingOf(handle)) {
    ::munmap(const_cast<uint8_t*>(m->base), kMapSpan);
    *m = Mapping{};
  }
  ::close(handle);
}

FileId PosixFileApi::Identity(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return FileId{};
  return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool PosixFileApi::TryLock(int handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, F_WRLCK, offset, length, false);
}

bool PosixFileApi::Lock(int handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, F_WRLCK, offset, length, true);
}

bool PosixFileApi::Unlock(int handle, uint32_t offset, uint32_t length) {
  return SetLock(handle, F_UNLCK, offset, length, false);
}

void PosixFileApi::Pause(uint32_t microseconds) {
  timespec t{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace korvan::index
