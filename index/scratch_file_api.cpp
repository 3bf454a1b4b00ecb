#include "index/scratch_file_api.h"

#include <fstream>
#include <iterator>

namespace korvan::index {

int ScratchFileApi::Open(const char* path, bool create, bool shared) {
  if (*path == 0) return -1;
  const int handle = PosixFileApi::Open(PathOf(path).c_str(), create, shared);
  if (handle >= 0 && !mapped(handle)) every_open_mapped_ = false;
  return handle;
}

bool ScratchFileApi::WriteAt(int handle, uint32_t offset, const void* buf, size_t n) {
  if (!write_limit_.Admit()) return true;  // lost in the crash
  return PosixFileApi::WriteAt(handle, offset, buf, n);
}

std::vector<uint8_t> ScratchFileApi::Contents(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void ScratchFileApi::SetContents(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace korvan::index
