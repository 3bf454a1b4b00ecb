// Index files kept in memory, byte for byte as on disk, with the region
// locks and names of real files: handles of one file conflict over their
// locks as open file descriptions do, and a file renamed over keeps its
// bytes for the handles that hold it, without a name. The engine over it
// builds files that a tool then checks and keeps (index/mem_index.h);
// tests wrap it to inject faults (index/testing/fault_injecting_file_api.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/file_api.h"

namespace korvan::index {

class MemoryFileApi final : public FileApi {
 public:
  int Open(const char* path, bool create, bool shared) override;
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override;
  // The file's own bytes, so that the engine searches nodes in place as
  // over a mapping.
  const uint8_t* InMemory(int handle, uint32_t& size) override;
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override;
  void Close(int handle) override;
  // One id per file, as device and inode are: a file renamed over is
  // another file.
  FileId Identity(int handle) override;
  LockOutcome TryLock(int handle, LockKind kind, LockRange range) override;
  // Nothing else runs meanwhile to release a conflicting lock but what the
  // wait's own question does (a test acting as another program): without
  // one the wait fails at once, with one it tries again after each answer.
  LockOutcome LockWithin(int handle, LockKind kind, LockRange range,
                         const LockWait& wait) override;
  bool Unlock(int handle, LockRange range) override;
  bool HasName(int handle) override;
  bool NameLeadsHere(int handle) override;
  void Pause(uint32_t microseconds) override {}

  int open_handles() const { return int(handles_.size()); }

  // The bytes of the file the name leads to (a new empty file if none).
  std::vector<uint8_t>& file(const std::string& name);
  bool exists(const std::string& name) const { return names_.count(name) != 0; }
  // `mv` of a new file with `bytes` over `name`: handles open on the old
  // file keep it, without a name.
  void RenameOver(const std::string& name, std::vector<uint8_t> bytes);
  // `rm`: the name goes; handles keep the file.
  void Remove(const std::string& name) { names_.erase(name); }

 private:
  struct File {
    std::vector<uint8_t> bytes;
    uint64_t id = 0;
  };
  struct HeldLock {
    LockKind kind;
    LockRange range;
  };
  struct Handle {
    std::string name;  // as opened
    std::shared_ptr<File> file;
    std::vector<HeldLock> locks;
  };
  Handle* Find(int handle);
  bool Conflicts(int handle, const File& file, LockKind kind, LockRange range) const;

  std::map<std::string, std::shared_ptr<File>> names_;
  std::map<int, Handle> handles_;
  int next_handle_ = 3;
  uint64_t next_file_id_ = 1;
};

}  // namespace korvan::index
