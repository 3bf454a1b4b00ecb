// Test driver for multi-user mode on real files: a Program stands for one
// host (a kelm, or a program on another machine) with its own POSIX file
// layer, engine and request block; several of them share files by their
// full paths in a SharedDir. Programs may run in threads of their own, one
// thread each.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "index/engine.h"
#include "index/testing/harness.h"

namespace korvan::index::testing {

// A fresh directory under /tmp (so that its paths fit the request's file
// name), removed with its files at the end.
class SharedDir {
 public:
  SharedDir() {
    char name[] = "/tmp/korvan-mu-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
  }
  ~SharedDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class Program {
 public:
  explicit Program(EngineOptions options = {.multi_user = true},
                   LocalLayer local = LocalLayer::kOn)
      : files_(ReadPath::kMapped, OpenAccess::kReadWrite, local), engine_(files_, options) {}

  Answer Call(int function, const std::string& key = "", int record = 0) {
    return Send(engine_, b_, function, key, record);
  }
  int Create(const std::string& path, int key_length, char flag) {
    SetFileName(b_, path);
    b_.key_length = int16_t(key_length);
    b_.duplicate_flag = uint8_t(flag);
    return Call(kCreate).error;
  }
  // Opens `path` on the first free channel, which later calls use.
  int Open(const std::string& path) {
    SetFileName(b_, path);
    b_.channel = 0;
    return Call(kOpen).error;
  }
  Engine& engine() { return engine_; }

 private:
  PosixFileApi files_;
  Engine engine_;
  RequestBlock b_;
};

}  // namespace korvan::index::testing
