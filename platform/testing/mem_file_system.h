// A file system kept in memory, for tests: byte-exact files, directories,
// region locks per handle as the kernel keeps open-file-description locks,
// and failures on demand. Any call can be made to fail with a chosen errno;
// writes can stop after the k-th one or when a disk of a chosen size is
// full (the write that does not fit writes what fits, then fails with
// ENOSPC); a file can be read-only, so that permission errors do not depend
// on who runs the test.
//
// Paths are absolute or relative to the current directory ("/" at the
// start); "." and ".." are taken as usual. No symbolic links, FIFOs or
// owners; the permission bits are the read-only and executable marks.
// Everything is on the disk at once, so a sync only counts as a call that
// can fail.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/testing/fault_hook.h"

namespace korvan::platform::testing {

class MemFileSystem final : public FileSystem {
 public:
  // The calls a failure can be asked for.
  using Op = FileOp;

  MemFileSystem();

  // Test set-up and inspection.
  void MakeDirectory(const std::string& path);
  // Creates or replaces a regular file; its directory must exist.
  void WriteFile(const std::string& path, const std::string& bytes);
  std::optional<std::string> ReadFile(const std::string& path) const;
  void SetReadOnly(const std::string& path, bool read_only = true);
  void SetExecutable(const std::string& path, bool executable = true);
  void SetCurrentDirectory(const std::string& path) { cwd_ = Absolute(path); }

  void set_fault_hook(FaultHook hook) { hook_ = std::move(hook); }
  // Every call of `op` fails with `err` (0: none).
  void FailEvery(Op op, int err) { failing_[op] = err; }
  // Writes after the first `k` fail with `err`, writing nothing (-1: none).
  void FailWritesAfter(long k, int err = ENOSPC) {
    write_limit_ = k;
    write_limit_error_ = err;
  }
  // Room left on the disk: a write beyond it is short and fails (ENOSPC).
  void set_free_space(std::optional<uint64_t> bytes) { free_space_ = bytes; }
  long writes() const { return writes_; }
  int open_handles() const { return int(handles_.size()); }

  // FileSystem.
  bool Exists(const std::string& path) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override;
  bool IsExecutableFile(const std::string& path) override;
  Result<EntryInfo> Stat(const std::string& path, bool follow_links) override;
  Result<std::string> CurrentDirectory() override;
  Status Delete(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Replace(const std::string& from, const std::string& to) override;
  Result<std::string> RealPath(const std::string& path) override;
  Result<FileHandle> Open(const std::string& path, const OpenFlags& flags) override;
  Result<EntryInfo> StatOpen(FileHandle handle) override;
  Result<bool> NameLeadsTo(const std::string& path, FileHandle handle) override;
  Status CopyOwnerAndMode(FileHandle from, FileHandle to) override;
  Result<size_t> ReadAt(FileHandle handle, uint64_t offset, void* buf, size_t n) override;
  Status WriteAt(FileHandle handle, uint64_t offset, const void* buf, size_t n) override;
  Status Truncate(FileHandle handle, uint64_t size) override;
  Status Sync(FileHandle handle) override;
  Status Close(FileHandle handle) override;
  Status Lock(FileHandle handle, LockType type, uint64_t offset, uint64_t length) override;
  Result<bool> LockedByOther(FileHandle handle, LockType type, uint64_t offset,
                             uint64_t length) override;

 private:
  struct LockRange {
    FileHandle handle;
    bool exclusive;
    uint64_t start, end;  // end exclusive
  };
  struct Node {
    EntryKind kind = EntryKind::kRegular;
    std::string bytes;
    bool read_only = false;
    bool executable = false;
    std::vector<LockRange> locks;
  };
  struct OpenFile {
    std::string path;
    std::shared_ptr<Node> node;  // outlives a delete, as an open file does
    OpenFlags flags;
  };

  std::string Absolute(const std::string& path) const;
  static std::string Parent(const std::string& absolute);
  std::shared_ptr<Node> Find(const std::string& absolute) const;
  // errno of an injected failure, or 0.
  int Fault(Op op, const std::string& path, uint64_t offset = 0, uint64_t length = 0) const;
  Result<OpenFile*> Handle(FileHandle handle, Op op, uint64_t offset = 0, uint64_t length = 0);

  std::map<std::string, std::shared_ptr<Node>> entries_;  // absolute paths
  std::map<FileHandle, OpenFile> handles_;
  FileHandle next_handle_ = 3;
  std::string cwd_ = "/";
  FaultHook hook_;
  std::map<Op, int> failing_;
  long write_limit_ = -1;
  int write_limit_error_ = ENOSPC;
  std::optional<uint64_t> free_space_;
  long writes_ = 0;
};

}  // namespace korvan::platform::testing
