#include "index/mem_file_api.h"

#include <algorithm>
#include <cstring>

namespace korvan::index {

int MemFileApi::Open(const char* path, bool create, bool shared) {
  std::string name(path);
  if (name.empty()) return -1;
  if (hook_ && !hook_(Op::kOpen, name, 0, 0)) return -1;
  if (!exists(name)) {
    if (!create) return -1;
    files_[name];
  }
  handles_[next_handle_] = name;
  return next_handle_++;
}

ssize_t MemFileApi::ReadAt(int handle, uint32_t offset, void* buf, size_t n) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return -1;
  if (hook_ && !hook_(Op::kRead, it->second, offset, n)) return -1;
  const std::vector<uint8_t>& f = files_[it->second];
  if (offset >= f.size()) return 0;
  const size_t got = std::min(n, f.size() - offset);
  std::memcpy(buf, f.data() + offset, got);
  return ssize_t(got);
}

const uint8_t* MemFileApi::InMemory(int handle, uint32_t& size) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || hook_) return nullptr;
  const std::vector<uint8_t>& f = files_[it->second];
  size = uint32_t(std::min<size_t>(f.size(), UINT32_MAX));
  return f.data();
}

bool MemFileApi::WriteAt(int handle, uint32_t offset, const void* buf, size_t n) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return false;
  if (hook_ && !hook_(Op::kWrite, it->second, offset, n)) return false;
  if (!write_limit_.Admit()) return true;  // lost in the crash
  std::vector<uint8_t>& f = files_[it->second];
  if (f.size() < size_t(offset) + n) f.resize(size_t(offset) + n);
  std::memcpy(f.data() + offset, buf, n);
  return true;
}

void MemFileApi::Close(int handle) { handles_.erase(handle); }

FileId MemFileApi::Identity(int handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return FileId{};
  auto [id, added] = ids_.try_emplace(it->second, ids_.size() + 1);
  return FileId{0, id->second};
}

}  // namespace korvan::index
