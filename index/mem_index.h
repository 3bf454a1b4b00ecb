// An index file held in memory with an engine of its own, driven through one
// request block kept between requests, as a program keeps it: for tools that
// write keys through the engine into a file they then check and keep.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "index/engine.h"
#include "index/memory_file_api.h"
#include "index/request.h"

namespace korvan::index {

class MemIndex {
 public:
  // The request block names the file; `bytes` are its contents (none: a
  // file that create makes).
  explicit MemIndex(std::vector<uint8_t> bytes = {}) : engine_(files_, {}) {
    std::memcpy(b_.file_name, kName, sizeof kName);
    if (!bytes.empty()) files_.file(kName) = std::move(bytes);
  }

  // Sends `function` with the fields as the caller left them; the error.
  int Call(int16_t function) {
    b_.function = function;
    engine_.Dispatch(b_);
    return b_.error;
  }
  RequestBlock& block() { return b_; }
  std::vector<uint8_t>& bytes() { return files_.file(kName); }

 private:
  static constexpr char kName[] = "index";
  MemoryFileApi files_;
  Engine engine_;
  RequestBlock b_;
};

}  // namespace korvan::index
