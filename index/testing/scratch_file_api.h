// Real index files in a fresh scratch directory, through the POSIX file
// layer (read through its mapping or with pread), for tests that run the
// engine over the page cache: names are taken inside the directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/file_api.h"
#include "platform/testing/scratch_dir.h"

namespace korvan::index::testing {

class ScratchFileApi final : public FileApiWrapper {
 public:
  explicit ScratchFileApi(ReadPath path = ReadPath::kMapped)
      : FileApiWrapper(posix_), posix_(path) {}

  int Open(const char* path, bool create, bool shared) override;

  // True when reads of `handle` go through its mapping.
  bool mapped(int handle) const { return posix_.mapped(handle); }
  // False once a file was opened without a mapping (read with pread).
  bool every_open_mapped() const { return every_open_mapped_; }
  std::string PathOf(const std::string& name) const { return dir_ / name; }
  // The whole file (empty when it does not exist), and a file made anew.
  std::vector<uint8_t> Contents(const std::string& name) const;
  void SetContents(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  PosixFileApi posix_;  // the wrapper's target, which it only names until it is made
  platform::testing::ScratchDir dir_;
  bool every_open_mapped_ = true;
};

}  // namespace korvan::index::testing
