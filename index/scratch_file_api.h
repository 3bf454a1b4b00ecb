// Real index files in a fresh scratch directory, through the POSIX file
// layer (read through its mapping or with pread), for tests that run the
// engine over the page cache: names are taken inside the directory, and
// writes can be stopped after the k-th as MemFileApi stops them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/file_api.h"
#include "index/mem_file_api.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::index {

class ScratchFileApi final : public PosixFileApi {
 public:
  explicit ScratchFileApi(ReadPath path = ReadPath::kMapped) : PosixFileApi(path) {}

  int Open(const char* path, bool create, bool shared) override;
  // A write past the limit reaches nothing and reports success.
  bool WriteAt(int handle, uint32_t offset, const void* buf, size_t n) override;

  WriteLimit& write_limit() { return write_limit_; }
  // False once a file was opened without a mapping (read with pread).
  bool every_open_mapped() const { return every_open_mapped_; }
  std::string PathOf(const std::string& name) const { return dir_ / name; }
  // The whole file (empty when it does not exist), and a file made anew.
  std::vector<uint8_t> Contents(const std::string& name) const;
  void SetContents(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  platform::testing::ScratchDir dir_;
  WriteLimit write_limit_;
  bool every_open_mapped_ = true;
};

}  // namespace korvan::index
