#include "index/testing/fault_injecting_file_api.h"

namespace korvan::index::testing {

bool FaultInjectingFileApi::Fails(Op op, const std::string& path, uint64_t offset,
                                  uint64_t length) const {
  return fault_hook_ && fault_hook_({op, path, offset, length}) != 0;
}

const std::string& FaultInjectingFileApi::NameOf(int handle) const {
  static const std::string kNone;
  auto it = names_.find(handle);
  return it == names_.end() ? kNone : it->second;
}

int FaultInjectingFileApi::Open(const char* path, bool create, bool shared) {
  const std::string name(path);
  if (Fails(Op::kOpen, name)) return -1;
  const int handle = target().Open(path, create, shared);
  if (handle >= 0) names_[handle] = name;
  return handle;
}

ssize_t FaultInjectingFileApi::ReadAt(int handle, uint32_t offset, void* buf, size_t n) {
  if (Fails(Op::kRead, NameOf(handle), offset, n)) return -1;
  return target().ReadAt(handle, offset, buf, n);
}

const uint8_t* FaultInjectingFileApi::InMemory(int handle, uint32_t& size) {
  return fault_hook_ ? nullptr : target().InMemory(handle, size);
}

bool FaultInjectingFileApi::WriteAt(int handle, uint32_t offset, const void* buf, size_t n) {
  if (Fails(Op::kWrite, NameOf(handle), offset, n)) return false;
  if (!write_limit_.Admit()) return true;  // lost in the crash
  return target().WriteAt(handle, offset, buf, n);
}

void FaultInjectingFileApi::Close(int handle) {
  names_.erase(handle);
  target().Close(handle);
}

bool FaultInjectingFileApi::LockFails(int handle, LockKind kind, LockRange range) {
  const std::string& name = NameOf(handle);
  if (lock_hook_) lock_hook_(name, kind, range);
  return Fails(Op::kLock, name, range.offset, range.length);
}

LockOutcome FaultInjectingFileApi::TryLock(int handle, LockKind kind, LockRange range) {
  if (LockFails(handle, kind, range)) return LockOutcome::kUnavailable;
  return target().TryLock(handle, kind, range);
}

LockOutcome FaultInjectingFileApi::LockWithin(int handle, LockKind kind, LockRange range,
                                              const LockWait& wait) {
  if (LockFails(handle, kind, range)) return LockOutcome::kUnavailable;
  return target().LockWithin(handle, kind, range, wait);
}

}  // namespace korvan::index::testing
