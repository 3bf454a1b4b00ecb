// Files kept in memory, for tests and the fuzzer: byte-exact contents,
// countable writes, and failures injected at any read, write or open.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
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
  // One id per file name.
  FileId Identity(int handle) override;
  bool TryLock(int handle, uint32_t offset, uint32_t length) override { return true; }
  bool Lock(int handle, uint32_t offset, uint32_t length) override { return true; }
  bool Unlock(int handle, uint32_t offset, uint32_t length) override { return true; }
  void Pause(uint32_t microseconds) override {}

  void set_fault_hook(FaultHook hook) { hook_ = std::move(hook); }
  WriteLimit& write_limit() { return write_limit_; }
  int open_handles() const { return int(handles_.size()); }

  std::vector<uint8_t>& file(const std::string& name) { return files_[name]; }
  bool exists(const std::string& name) const { return files_.count(name) != 0; }

 private:
  std::map<std::string, std::vector<uint8_t>> files_;
  std::map<std::string, uint64_t> ids_;
  std::map<int, std::string> handles_;
  int next_handle_ = 3;
  FaultHook hook_;
  WriteLimit write_limit_;
};

}  // namespace korvan::index
