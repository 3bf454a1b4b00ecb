// The engine's file layer with failures on demand, over any FileApi (files
// in memory or real ones), for tests and the fuzzer: a fault hook sees every
// open, read, write and lock before it takes effect and can make it fail
// (platform/testing/fault_hook.h, the shape the platform's in-memory file
// system takes too); a lock hook lets a test act as another program would
// between two steps of the engine; and a write limit simulates a crash.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "index/file_api.h"
#include "platform/testing/fault_hook.h"

namespace korvan::index::testing {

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

class FaultInjectingFileApi final : public FileApiWrapper {
 public:
  using Op = platform::testing::FileOp;

  explicit FaultInjectingFileApi(FileApi& target) : FileApiWrapper(target) {}

  int Open(const char* path, bool create, bool shared) override;
  ssize_t ReadAt(int handle, uint32_t offset, void* buf, size_t n) override;
  // None while a fault hook is set, which must see every read.
  const uint8_t* InMemory(int handle, uint32_t& size) override;
  // A write the hook lets go is then counted against the write limit; one
  // past it reaches nothing and reports success.
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override;
  void Close(int handle) override;
  LockOutcome TryLock(int handle, LockKind kind, LockRange range) override;
  LockOutcome LockWithin(int handle, LockKind kind, LockRange range,
                         const LockWait& wait) override;

  void set_fault_hook(platform::testing::FaultHook hook) { fault_hook_ = std::move(hook); }
  // Called before every lock is taken (by TryLock or LockWithin), with the name
  // the handle was opened by.
  using LockHook = std::function<void(const std::string& file, LockKind kind, LockRange range)>;
  void set_lock_hook(LockHook hook) { lock_hook_ = std::move(hook); }
  WriteLimit& write_limit() { return write_limit_; }

 private:
  // True when the fault hook fails the call.
  bool Fails(Op op, const std::string& path, uint64_t offset = 0, uint64_t length = 0) const;
  // The lock hook and the fault hook on a lock about to be taken; true when
  // the hook fails it.
  bool LockFails(int handle, LockKind kind, LockRange range);
  const std::string& NameOf(int handle) const;

  std::map<int, std::string> names_;  // of the open handles, as opened
  platform::testing::FaultHook fault_hook_;
  LockHook lock_hook_;
  WriteLimit write_limit_;
};

}  // namespace korvan::index::testing
