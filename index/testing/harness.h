// Test driver for the engine: one request block, kept between requests as a
// client keeps it, over in-memory files or over real files read through
// their mapping or with pread, with faults on demand over either.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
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

enum class Backing { kMemory, kMappedFiles, kPreadFiles };

inline std::string BackingName(const ::testing::TestParamInfo<Backing>& info) {
  switch (info.param) {
    case Backing::kMemory: return "Memory";
    case Backing::kMappedFiles: return "MappedFiles";
    case Backing::kPreadFiles: return "PreadFiles";
  }
  return "";
}

class Harness {
 public:
  explicit Harness(EngineOptions options = {}, Backing backing = Backing::kMemory)
      : disk_(backing == Backing::kMemory
                  ? nullptr
                  : std::make_unique<ScratchFileApi>(backing == Backing::kMappedFiles
                                                         ? ReadPath::kMapped
                                                         : ReadPath::kPread)),
        faults_(disk_ ? static_cast<FileApi&>(*disk_) : files_),
        engine_(faults_, options) {}

  // The in-memory files (memory backing), the real ones (mapped or pread files).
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

// Two engines over files of the same bytes, one whose channels keep nodes
// and one that descends for every request: each request goes to both, and
// every field they write back must agree.
class Twins {
 public:
  explicit Twins(Backing backing, EngineOptions options = {})
      : kept_(With(options, true), backing), plain_(With(options, false), backing) {}

  Harness& kept() { return kept_; }
  Harness& plain() { return plain_; }
  void SetContents(const std::string& name, const std::vector<uint8_t>& bytes) {
    kept_.SetContents(name, bytes);
    plain_.SetContents(name, bytes);
  }
  int Create(const std::string& name, int key_length, char flag) {
    const int e = kept_.Create(name, key_length, flag);
    EXPECT_EQ(plain_.Create(name, key_length, flag), e);
    return e;
  }
  int Open(const std::string& name, int channel = 0) {
    const int e = kept_.Open(name, channel);
    EXPECT_EQ(plain_.Open(name, channel), e);
    return e;
  }
  // Sends the request on `channel` to both engines; fails the test when the
  // answers differ.
  Answer Call(int channel, int function, const std::string& key = "", int record = 0) {
    kept_.block().channel = plain_.block().channel = int16_t(channel);
    const Answer a = kept_.Call(function, key, record);
    plain_.Call(function, key, record);
    const RequestBlock &k = kept_.block(), &p = plain_.block();
    EXPECT_TRUE(k.error == p.error && k.record_out == p.record_out &&
                k.key_length == p.key_length && k.channel == p.channel &&
                k.duplicate_flag == p.duplicate_flag &&
                std::memcmp(k.key_out, p.key_out, kKeySize) == 0)
        << "function " << function << " on channel " << channel << ": kept answers " << k.error
        << " record " << k.record_out << ", the descent " << p.error << " record "
        << p.record_out;
    return a;
  }

 private:
  static EngineOptions With(EngineOptions options, bool keep) {
    options.keep_positions = keep;
    return options;
  }

  Harness kept_, plain_;
};

// A random request sequence's shape: the file's key length and duplicate
// flag, how many byte values keys draw from, how many requests.
struct Workload {
  int key_length;
  char flag;
  int alphabet;  // distinct byte values in keys
  int requests;
};

// A key of 1 to `max_length` bytes drawn from the first `alphabet` of 0x00,
// 0x01, 'A' to 'Z', 0xFE, 0xFF.
inline std::string RandomKey(std::mt19937& rng, int alphabet, int max_length) {
  static const char kBytes[] = "\x00\x01" "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xFE\xFF";
  std::uniform_int_distribution<int> pick(0, std::min<int>(alphabet, sizeof kBytes - 1) - 1);
  const int len = std::uniform_int_distribution<int>(1, max_length)(rng);
  std::string k;
  for (int i = 0; i < len; ++i) k.push_back(kBytes[pick(rng)]);
  return k;
}

// Key of `width` characters holding the decimal number n, zero-padded.
inline std::string NumKey(int n, int width = 3) {
  std::string s = std::to_string(n);
  return std::string(size_t(width - std::min(width, int(s.size()))), '0') + s;
}

}  // namespace korvan::index::testing
