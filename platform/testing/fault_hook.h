// The one shape of the fault hooks of the file test doubles: the platform's
// in-memory file system (mem_file_system.h) and the index engine's file
// layer with injected faults (index/testing/fault_injecting_file_api.h).
// Before a call takes effect the double shows it to the hook, which lets it
// go on or names the errno it fails with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace korvan::platform::testing {

// The calls a failure can be asked for (the engine's file layer makes only
// opens, reads, writes and locks).
enum class FileOp {
  kStat, kList, kCurrentDirectory, kDelete, kRename, kReplace,
  kOpen, kRead, kWrite, kTruncate, kSync, kClose, kLock, kSetMode,
};

struct FileCall {
  FileOp op;
  // The path it works on; for a handle, the path it was opened by.
  const std::string& path;
  // Reads, writes and locks: the bytes they cover (0 for other calls).
  uint64_t offset = 0;
  uint64_t length = 0;
};

// 0 lets the call go on; any other value is the errno it fails with.
using FaultHook = std::function<int(const FileCall& call)>;

}  // namespace korvan::platform::testing
