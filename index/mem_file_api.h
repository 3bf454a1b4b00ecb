// Files kept in memory, for tests and the fuzzer: byte-exact contents,
// countable writes, failures injected at any read, write or open, and the
// region locks and names of real files: handles of one file conflict over
// their locks as open file descriptions do, and a file renamed over keeps
// its bytes for the handles that hold it, without a name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/file_api.h"

namespace korvan::index {

// A simulated crash: the first `limit` writes reach the file and the later
// ones are dropped silently, as if the process had died there (-1: keep
// every write).
struct WriteLimit {
  long limit = -1;
  long writes = 0;     // writes that reached the file
  long attempted = 0;  // every write, dropped or not

  // Counts one write; true when it is to reach the file.
  bool Admit() {
    ++attempted;
    if (limit >= 0 && writes >= limit) return false;
    ++writes;
    return true;
  }
};

class MemFileApi final : public FileApi {
 public:
  enum class Op { kOpen, kRead, kWrite };
  // Returns false to make the operation fail. Called before it takes effect.
  using FaultHook = std::function<bool(Op op, const std::string& file, uint32_t offset, size_t n)>;

  int Open(const char* path, bool create, bool shared) override;
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override;
  // The file's own bytes, so that engine tests and the fuzzer search nodes
  // in place as over a mapping; none while a fault hook is set, which must
  // see every read.
  const uint8_t* InMemory(int handle, uint32_t& size) override;
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override;
  void Close(int handle) override;
  LockOutcome TryLock(int handle, LockKind kind, LockRange range) override;
  // Nothing else runs meanwhile to release a conflicting lock: a wait that
  // would never end fails at once.
  bool Lock(int handle, LockKind kind, LockRange range) override;
  bool Unlock(int handle, LockRange range) override;
  bool HasName(int handle) override;
  bool NameLeadsHere(int handle) override;
  void Pause(uint32_t microseconds) override {}

  void set_fault_hook(FaultHook hook) { hook_ = std::move(hook); }
  // Called before every lock is taken (by TryLock or Lock), with the name
  // the handle was opened by: a test acts there as another program would
  // between two steps of the engine.
  using LockHook = std::function<void(const std::string& file, LockKind kind, LockRange range)>;
  void set_lock_hook(LockHook hook) { lock_hook_ = std::move(hook); }
  WriteLimit& write_limit() { return write_limit_; }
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
  FaultHook hook_;
  LockHook lock_hook_;
  WriteLimit write_limit_;
};

}  // namespace korvan::index
