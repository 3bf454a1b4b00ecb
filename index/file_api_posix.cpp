#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "index/file_api.h"
#include "platform/guarded_copy.h"
#include "platform/local_lock.h"
#include "platform/ofd_lock.h"
#include "platform/shared_file_cache.h"
#include "platform/system_call.h"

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

// One attribute of an open file, looked up without asking for its times:
// a look at a file's change time (fstat does) makes the file system stamp
// the next write with a fine-grained time, which on ext4 costs an inode
// update through the journal, more than the write itself. False when the
// lookup fails.
bool LookUp(int fd, unsigned int mask, struct statx& sx) {
  return ::statx(fd, "", AT_EMPTY_PATH, mask, &sx) == 0 &&
         (sx.stx_mask & mask) == mask;
}

bool LocalLayerWanted(LocalLayer local) {
  if (local != LocalLayer::kDefault) return local == LocalLayer::kOn;
  const char* off = std::getenv("KORVAN_NO_LOCAL_LOCK");
  return off == nullptr || *off == 0 || std::strcmp(off, "0") == 0;
}

size_t DescriptorTableSize() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return size_t(std::min(limit.rlim_cur, kMostMappedDescriptors));
}

ssize_t ReadWithPread(int fd, uint32_t offset, void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = platform::RetryOnInterrupt(
        [&] { return ::pread(fd, static_cast<char*>(buf) + done, n - done, off_t(offset) + done); });
    if (r < 0) return -1;
    if (r == 0) break;
    done += size_t(r);
  }
  return ssize_t(done);
}

short LockType(LockKind kind) { return kind == LockKind::kShared ? F_RDLCK : F_WRLCK; }

bool IsHeaderLock(LockRange range) {
  return range.offset == kHeaderLock.offset && range.length == kHeaderLock.length;
}

// The name of the local lock of the file open on `fd`: one per user and
// file, so that programs of other users never share its memory.
std::string LocalLockName(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  char name[96];
  std::snprintf(name, sizeof name, "korvan-header-%u-%llx-%llx", unsigned(::geteuid()),
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return name;
}

}  // namespace

PosixFileApi::PosixFileApi(ReadPath path, OpenAccess access, LocalLayer local)
    : map_reads_(MappingWanted(path)),
      read_only_(access == OpenAccess::kReadOnly),
      mappings_(map_reads_ ? DescriptorTableSize() : 0),
      local_layer_(LocalLayerWanted(local)) {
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
  const int flags = (read_only_ ? O_RDONLY : O_RDWR | (create ? O_CREAT : 0)) | O_CLOEXEC | O_NONBLOCK;
  int fd = platform::RetryOnInterrupt([&] {
    const int noatime = ::open(path, flags | O_NOATIME, 0666);
    return noatime < 0 && errno == EPERM ? ::open(path, flags, 0666) : noatime;
  });
  // Only a regular file is an index file: a FIFO or a device named like one
  // would block or answer nonsense (opened without blocking to find out).
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (fd < 0) return fd;
  const bool remote = shared && platform::OnNetworkFileSystem(fd);
  paths_[fd] = path;
  // Programs on other machines, or behind another mount of a network file
  // system, would not meet in this machine's lock: the header lock of such
  // a file is met only in the byte-range lock.
  if (shared && !remote && local_layer_) {
    const std::string name = LocalLockName(fd);
    if (!name.empty())
      if (std::unique_ptr<platform::LocalLock> lock = platform::LocalLock::Join(name))
        meetings_[fd].lock = std::move(lock);
  }
  if (remote_.size() <= size_t(fd)) remote_.resize(size_t(fd) + 1, 0);
  remote_[size_t(fd)] = remote ? 1 : 0;
  // A shared file on a network file system is read with pread, and only
  // the bytes a request asks for: what this machine fetched for a request
  // must be in its hands when the request lets go of the lock.
  if (remote) platform::ReadNothingAhead(fd);
  if (size_t(fd) >= mappings_.size() || remote) return fd;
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
    struct statx sx;
    if (!LookUp(handle, STATX_SIZE, sx)) return -1;
    m->known_size = uint32_t(std::min<uint64_t>(sx.stx_size, kMapSpan));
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
  if (!platform::WriteAll(handle, buf, n, off_t(offset))) return false;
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
  paths_.erase(handle);
  meetings_.erase(handle);  // leaves the local lock, letting go of it if held
  if (handle >= 0 && size_t(handle) < remote_.size()) remote_[size_t(handle)] = 0;
  ::close(handle);
}

FileId PosixFileApi::Identity(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return FileId{};
  return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

LockOutcome PosixFileApi::TryLock(int handle, LockKind kind, LockRange range) {
  if (platform::SetOfdLock(handle, LockType(kind), range.offset, range.length) == 0)
    return LockOutcome::kTaken;
  return errno == EAGAIN || errno == EACCES ? LockOutcome::kHeldElsewhere
                                            : LockOutcome::kUnavailable;
}

// The local lock first, in the same kind, then the byte-range lock, which
// then waits only for the one before in line to let go of it (Unlock) and
// for programs outside the meeting; a local lock that broke is left out
// from then on.
LockOutcome PosixFileApi::LockWithin(int handle, LockKind kind, LockRange range,
                                     const LockWait& wait) {
  auto meeting = IsHeaderLock(range) ? meetings_.find(handle) : meetings_.end();
  if (meeting != meetings_.end()) {
    Meeting& m = meeting->second;
    if (m.held) m.lock->Release();
    m.held = false;
    // A meeting of one orders no one: the byte-range lock alone is taken.
    if (m.lock->Alone()) meeting = meetings_.end();
  }
  if (meeting != meetings_.end()) {
    Meeting& m = meeting->second;
    const platform::LocalLock::Mode mode = kind == LockKind::kShared
                                               ? platform::LocalLock::Mode::kShared
                                               : platform::LocalLock::Mode::kExclusive;
    switch (m.lock->Acquire(mode, wait)) {
      case platform::LocalLock::Outcome::kTaken:
        m.held = true;
        break;
      case platform::LocalLock::Outcome::kOver:
        return LockOutcome::kHeldElsewhere;
      case platform::LocalLock::Outcome::kBroken:
        meetings_.erase(meeting);
        meeting = meetings_.end();
        break;
    }
  }
  const LockOutcome outcome = FileApi::LockWithin(handle, kind, range, wait);
  if (outcome != LockOutcome::kTaken && meeting != meetings_.end()) {
    meeting->second.lock->Release();
    meeting->second.held = false;
  }
  return outcome;
}

// The local lock goes first: the next in line starts to try the byte-range
// lock while this one lets go of it, which it does a moment later.
bool PosixFileApi::Unlock(int handle, LockRange range) {
  if (IsHeaderLock(range)) {
    auto meeting = meetings_.find(handle);
    if (meeting != meetings_.end() && meeting->second.held) {
      meeting->second.lock->Release();
      meeting->second.held = false;
    }
  }
  return platform::SetOfdLock(handle, F_UNLCK, range.offset, range.length) == 0;
}

// A file removed, or replaced by a rename, has no links left. On NFS a
// file that another machine removed answers ESTALE.
bool PosixFileApi::HasName(int handle) {
  struct statx sx;
  return LookUp(handle, STATX_NLINK, sx) && sx.stx_nlink > 0;
}

bool PosixFileApi::NameLeadsHere(int handle) {
  auto it = paths_.find(handle);
  if (it == paths_.end()) return true;
  struct stat held, named;
  return ::fstat(handle, &held) == 0 && ::stat(it->second.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool PosixFileApi::Remote(int handle) const {
  return handle >= 0 && size_t(handle) < remote_.size() && remote_[size_t(handle)] != 0;
}

void PosixFileApi::Revalidate(int handle) {
  if (Remote(handle)) platform::DropCachedPages(handle);
}

// A mapped file's size is the kernel's own: looked up again by the next read
// past it. Remote files ask their server.
bool PosixFileApi::RefreshSize(int handle) {
  if (!Remote(handle)) return false;
  platform::RefreshFileSize(handle);
  return true;
}

void PosixFileApi::Pause(uint32_t microseconds) {
  if (microseconds == 0) {
    ::sched_yield();
    return;
  }
  platform::SleepFor({time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000});
}

}  // namespace korvan::index
