// The engine's only access to the operating system: whole-file handles with
// positioned reads and writes, and region locks. Implementations: real files
// (PosixFileApi, below) and files kept in memory (index/memory_file_api.h);
// variants that change a few calls (DOS names, index/dos_file_api.h) wrap
// either one (FileApiWrapper, below), and so do the test doubles of
// index/testing/, which make any call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/file_locks.h"
#include "platform/wait_limit.h"

namespace korvan::platform {
class LocalLock;
}

namespace korvan::index {

// Names one file whatever name or handle reaches it: two handles of the same
// file (one name twice, or two names of it) have equal ids.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

enum class LockOutcome : uint8_t {
  kTaken,
  kHeldElsewhere,  // another handle holds a lock that conflicts
  kUnavailable,    // the file system gives no such lock (or the call failed)
};

// How long a wait for a lock may last (a deadline, a question that ends it).
using LockWait = platform::WaitLimit;

class FileApi {
 public:
  virtual ~FileApi() = default;

  // Opens `path` for reading and writing; with `create`, creates it when it
  // does not exist (an existing file is not shortened). `shared` asks for
  // the deny-none sharing of multi-user mode. Returns a handle >= 0 or -1
  // (also for a name that is not a regular file).
  virtual int Open(const char* path, bool create, bool shared) = 0;
  // Reads up to `n` bytes at `offset`; returns the count read (short at end
  // of file) or -1 on failure.
  virtual ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) = 0;
  // Where the file layer holds the file in memory (a mapping): its first
  // `size` bytes as last seen, to be read in place instead of ReadAt, but
  // only within Guarded on the same handle (another program may change or
  // shorten the file meanwhile). Null when it holds none or every read must
  // go through ReadAt.
  virtual const uint8_t* InMemory(int handle, uint32_t& size) { return nullptr; }
  // Runs work(context); false when touching bytes that InMemory showed
  // faulted (the file was shortened meanwhile) and cut it short.
  // The work must hold nothing that needs releasing.
  virtual bool Guarded(int handle, void (*work)(void* context), void* context) {
    work(context);
    return true;
  }
  // Writes `n` bytes at `offset`; true when all of them were written.
  virtual bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) = 0;
  // Closes the handle; its locks go with it.
  virtual void Close(int handle) = 0;
  // The file behind an open handle.
  virtual FileId Identity(int handle) = 0;
  // Region locks belong to the handle (its open file description), so two
  // handles of one program conflict as two programs do. A lock replaces the
  // handle's own lock on the same range. Without waiting:
  virtual LockOutcome TryLock(int handle, LockKind kind, LockRange range) = 0;
  // Waits while another handle holds a lock that conflicts, until `wait`
  // ends the wait (kHeldElsewhere then). Here: tries that give the
  // processor away between them (Pause(0)) for 50 µs, then sleep for
  // longer and longer, up to a millisecond; a layer that can order the
  // waiters does so first.
  virtual LockOutcome LockWithin(int handle, LockKind kind, LockRange range,
                                 const LockWait& wait);
  virtual bool Unlock(int handle, LockRange range) = 0;
  // Whether the open file still has a name: false once it was removed or
  // another file was renamed over it (or when that cannot be learnt). Cheap
  // enough for every request (one fstat).
  virtual bool HasName(int handle) = 0;
  // Whether the name the handle was opened by still leads to the very file
  // it holds (not to another one renamed over it meanwhile).
  virtual bool NameLeadsHere(int handle) = 0;
  // Pauses between two attempts to take a lock; 0 gives the processor away.
  virtual void Pause(uint32_t microseconds) = 0;

  // Coherence with other machines, for files opened for sharing. Called
  // right after the header lock is taken: drops what this machine holds of
  // the file's bytes from before (a network file system's client cache), so
  // that the reads that follow show what other machines wrote under the
  // lock. Nothing where the file system keeps one copy for all (local).
  virtual void Revalidate(int handle) {}
  // Called when a read came back short of bytes the file must hold (the
  // header, read under the lock, names them): asks the file system for the
  // file's size afresh, past what this machine's client may have kept, so
  // that the next read sees the file as another machine grew it. False where
  // this layer keeps no size that could be out of date: the read stands.
  virtual bool RefreshSize(int handle) { return false; }
};

// A FileApi that passes every call on to `target`, which must outlive it. A
// variant derives from it and overrides only the calls it changes, so that
// it sits over any FileApi.
class FileApiWrapper : public FileApi {
 public:
  explicit FileApiWrapper(FileApi& target) : target_(target) {}

  int Open(const char* path, bool create, bool shared) override {
    return target_.Open(path, create, shared);
  }
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override {
    return target_.ReadAt(handle, offset, buf, n);
  }
  const uint8_t* InMemory(int handle, uint32_t& size) override {
    return target_.InMemory(handle, size);
  }
  bool Guarded(int handle, void (*work)(void* context), void* context) override {
    return target_.Guarded(handle, work, context);
  }
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override {
    return target_.WriteAt(handle, offset, buf, n);
  }
  void Close(int handle) override { target_.Close(handle); }
  FileId Identity(int handle) override { return target_.Identity(handle); }
  LockOutcome TryLock(int handle, LockKind kind, LockRange range) override {
    return target_.TryLock(handle, kind, range);
  }
  LockOutcome LockWithin(int handle, LockKind kind, LockRange range,
                         const LockWait& wait) override {
    return target_.LockWithin(handle, kind, range, wait);
  }
  bool Unlock(int handle, LockRange range) override { return target_.Unlock(handle, range); }
  bool HasName(int handle) override { return target_.HasName(handle); }
  bool NameLeadsHere(int handle) override { return target_.NameLeadsHere(handle); }
  void Pause(uint32_t microseconds) override { target_.Pause(microseconds); }
  void Revalidate(int handle) override { target_.Revalidate(handle); }
  bool RefreshSize(int handle) override { return target_.RefreshSize(handle); }

 protected:
  FileApi& target() { return target_; }

 private:
  FileApi& target_;
};

// How PosixFileApi reads.
enum class ReadPath {
  kDefault,  // kMapped, or kPread when the environment sets KORVAN_NO_MMAP=1
  kMapped,   // through a mapping of each file wherever that is sound
  kPread,    // a pread for every read
};

// Whether PosixFileApi's programs on this machine meet before the header
// lock (below).
enum class LocalLayer : uint8_t {
  kDefault,  // kOn, or kOff when the environment sets KORVAN_NO_LOCAL_LOCK=1
  kOn,
  kOff,
};

// How PosixFileApi opens its files.
enum class OpenAccess : uint8_t {
  kReadWrite,
  // For reading only (a tool that shows a file it may not write): every
  // write fails, and so does an exclusive lock.
  kReadOnly,
};

// Plain POSIX files with open-file-description locks. Names are used as
// given; resolving DOS-style names is a wrapper's business.
//
// Mapped reads: each open file is mapped read-only and shared over the span
// that a standard-layout file can reach (65,535 blocks of 256 bytes). A
// read within that span is a copy out of the page cache, which shows every
// write to the file the moment it is made (no data is kept between reads);
// InMemory shows the mapped bytes themselves, and Guarded turns a fault in
// them into a failed run. A read never touches a byte past the end of the
// file as last seen; the size is looked up again (fstat) only when a read
// reaches past it. A file shortened under the engine by another program
// makes the reads past its new end fail (-1), not crash. Files opened for
// sharing on a network file system (NFS, SMB, FUSE and the like), where a
// mapping may not show another machine's writes, are read with pread, as
// are reads beyond the span; for them Revalidate drops the client's cached
// pages and RefreshSize asks the server for the size. Writes are always
// pwrite. One instance serves one thread.
//
// The header lock of a file opened for sharing on a local file system is
// first met in a lock of this machine (platform/local_lock.h), one per file
// (its device and inode) and user, which orders the programs that wait for
// it (none waits longer than the turns of those that waited 4 ms before
// it); its holder then takes the byte-range lock, meeting no one there but
// programs outside the meeting (on other machines, of other users, or with
// the local layer off). The byte-range lock is taken in every case:
// exclusion never rests on the meeting, and a meeting that cannot be had or
// breaks is left out. Files on network file systems have no meeting.
class PosixFileApi : public FileApi {
 public:
  explicit PosixFileApi(ReadPath path = ReadPath::kDefault,
                        OpenAccess access = OpenAccess::kReadWrite,
                        LocalLayer local = LocalLayer::kDefault);
  ~PosixFileApi() override;
  PosixFileApi(const PosixFileApi&) = delete;
  PosixFileApi& operator=(const PosixFileApi&) = delete;

  int Open(const char* path, bool create, bool shared) override;
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override;
  const uint8_t* InMemory(int handle, uint32_t& size) override;
  bool Guarded(int handle, void (*work)(void* context), void* context) override;
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override;
  void Close(int handle) override;
  // Device and inode number (zeros when fstat fails).
  FileId Identity(int handle) override;
  LockOutcome TryLock(int handle, LockKind kind, LockRange range) override;
  // The header lock through the local meeting first, where the file has one.
  LockOutcome LockWithin(int handle, LockKind kind, LockRange range,
                         const LockWait& wait) override;
  bool Unlock(int handle, LockRange range) override;
  bool HasName(int handle) override;
  // Compares device and inode of the path given to Open with the handle's;
  // true for a handle whose path it does not know.
  bool NameLeadsHere(int handle) override;
  void Pause(uint32_t microseconds) override;
  void Revalidate(int handle) override;
  bool RefreshSize(int handle) override;

  // True when reads of `handle` go through its mapping.
  bool mapped(int handle) const;
  // True when `handle` was opened for sharing on a network file system.
  bool Remote(int handle) const;

 private:
  struct Mapping {
    const uint8_t* base = nullptr;  // null: read with pread
    uint32_t known_size = 0;        // the file's size when last looked up
  };
  Mapping* MappingOf(int handle);

  bool map_reads_;
  bool read_only_;
  // By descriptor, sized once; a descriptor past its end reads with pread.
  std::vector<Mapping> mappings_;
  // The path each open descriptor was opened by, for NameLeadsHere.
  std::unordered_map<int, std::string> paths_;
  bool local_layer_;
  struct Meeting {
    std::unique_ptr<platform::LocalLock> lock;
    bool held = false;
  };
  // The local lock of each descriptor whose header lock meets there.
  std::unordered_map<int, Meeting> meetings_;
  // By descriptor: 1 when it was opened for sharing on a network file
  // system (looked at by every request; grown by Open only).
  std::vector<uint8_t> remote_;
};

}  // namespace korvan::index
