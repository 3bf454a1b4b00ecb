// Test driver for the engine: one request block, kept between requests as a
// client keeps it, over in-memory files or over real files read through
// their mapping, with faults on demand over either.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "index/engine.h"
#include "index/format.h"
#include "index/memory_file_api.h"
#include "index/testing/fault_injecting_file_api.h"
#include "index/testing/scratch_file_api.h"

namespace korvan::index::testing {

// For the tests' fault hooks.
using platform::testing::FileCall;
using platform::testing::FileOp;

struct Answer {
  int error = 0;
  std::string key;  // the first key-length bytes of key out
  int record = 0;
};

// Sends a request with the given function, key and record through
// `engine` in `b`; the other fields of `b` keep their values.
inline Answer Send(Engine& engine, RequestBlock& b, int function, const std::string& key,
                   int record) {
  b.function = int16_t(function);
  std::memset(b.key_in, 0, sizeof b.key_in);
  std::memcpy(b.key_in, key.data(), std::min(key.size(), sizeof b.key_in));
  b.record_in = int16_t(record);
  engine.Dispatch(b);
  Answer a;
  a.error = b.error;
  a.record = uint16_t(b.record_out);
  const int n = b.key_length > 0 ? std::min<int>(b.key_length, kKeySize) : 0;
  a.key.assign(reinterpret_cast<const char*>(b.key_out), size_t(n));
  return a;
}

inline void SetFileName(RequestBlock& b, const std::string& name) {
  std::memset(b.file_name, 0, sizeof b.file_name);
  std::memcpy(b.file_name, name.data(), std::min(name.size(), sizeof b.file_name));
}

enum class Backing { kMemory, kMappedFiles };

inline std::string BackingName(const ::testing::TestParamInfo<Backing>& info) {
  return info.param == Backing::kMemory ? "Memory" : "MappedFiles";
}

class Harness {
 public:
  explicit Harness(EngineOptions options = {}, Backing backing = Backing::kMemory)
      : disk_(backing == Backing::kMappedFiles ? std::make_unique<ScratchFileApi>() : nullptr),
        faults_(disk_ ? static_cast<FileApi&>(*disk_) : files_),
        engine_(faults_, options) {}

  // The in-memory files (memory backing), the real ones (mapped files).
  MemoryFileApi& files() { return files_; }
  ScratchFileApi& disk() { return *disk_; }
  // What the engine calls: the backing, with faults on demand.
  FaultInjectingFileApi& faults() { return faults_; }
  WriteLimit& write_limit() { return faults_.write_limit(); }
  // A file's bytes, whatever the backing.
  std::vector<uint8_t> Contents(const std::string& name) {
    return disk_ ? disk_->Contents(name) : files_.file(name);
  }
  void SetContents(const std::string& name, const std::vector<uint8_t>& bytes) {
    if (disk_)
      disk_->SetContents(name, bytes);
    else
      files_.file(name) = bytes;
  }
  Engine& engine() { return engine_; }
  RequestBlock& block() { return b_; }

  // Sends a request with the given function, key and record; other fields
  // keep their values.
  Answer Call(int function, const std::string& key = "", int record = 0) {
    return Send(engine_, b_, function, key, record);
  }

  void SetName(const std::string& name) { SetFileName(b_, name); }

  int Create(const std::string& name, int key_length, char flag) {
    SetName(name);
    b_.key_length = int16_t(key_length);
    b_.duplicate_flag = uint8_t(flag);
    return Call(kCreate).error;
  }

  // Opens `name` on the first free channel; returns the error code.
  int Open(const std::string& name, int channel = 0) {
    SetName(name);
    b_.channel = int16_t(channel);
    return Call(kOpen).error;
  }

  // Creates and opens a file; fails the test on any error.
  void CreateOpen(const std::string& name, int key_length, char flag) {
    ASSERT_EQ(Create(name, key_length, flag), 0);
    ASSERT_EQ(Open(name), 0);
  }

  int Write(const std::string& key, int record) { return Call(kWriteKey, key, record).error; }
  int Erase(const std::string& key, int record = 0) { return Call(kDeleteKey, key, record).error; }

  // The in-memory file itself (memory backing), to read or change in place.
  std::vector<uint8_t>& bytes(const std::string& name) { return files_.file(name); }
  uint16_t HeaderWord(const std::string& name, size_t offset) {
    return GetWord(bytes(name).data() + offset);
  }

 private:
  MemoryFileApi files_;
  std::unique_ptr<ScratchFileApi> disk_;
  FaultInjectingFileApi faults_;
  Engine engine_;
  RequestBlock b_;
};

// Key of `width` characters holding the decimal number n, zero-padded.
inline std::string NumKey(int n, int width = 3) {
  std::string s = std::to_string(n);
  return std::string(size_t(width - std::min(width, int(s.size()))), '0') + s;
}

}  // namespace korvan::index::testing
