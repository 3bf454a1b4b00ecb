#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>

namespace korvan::platform {

Result<UniqueFd> CreateSealedMemoryFile(const char* name, size_t size) {
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid()) return SystemFailure("memfd_create");
  if (::ftruncate(fd.get(), off_t(size)) != 0) return SystemFailure("ftruncate of a memory file");
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
    return SystemFailure("sealing a memory file");
  return fd;
}

Status CheckSealedMemoryFile(int fd, size_t size) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0) return SystemFailure("not a memory file");
  if ((seals & F_SEAL_SHRINK) == 0) return Failure{"memory file not sealed against shrinking"};
  struct stat st;
  if (::fstat(fd, &st) != 0) return SystemFailure("fstat of a memory file");
  if (st.st_size < off_t(size)) return Failure{"memory file too small"};
  return {};
}

Result<SharedMapping> SharedMapping::Map(int fd, size_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return SystemFailure("mmap");
  return SharedMapping(data, size);
}

SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SharedMapping::Unmap() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace korvan::platform
