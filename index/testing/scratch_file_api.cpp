#include "index/testing/scratch_file_api.h"

#include <fstream>
#include <iterator>

namespace korvan::index::testing {

int ScratchFileApi::Open(const char* path, bool create, bool shared) {
  if (*path == 0) return -1;
  const int handle = posix_.Open(PathOf(path).c_str(), create, shared);
  if (handle >= 0 && !posix_.mapped(handle)) every_open_mapped_ = false;
  return handle;
}

std::vector<uint8_t> ScratchFileApi::Contents(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void ScratchFileApi::SetContents(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace korvan::index::testing
