// Memory shared between processes: a memory file (memfd) made at a fixed
// size and sealed so that its size never changes, and a shared read-write
// mapping of such a file. A mapping of a file that cannot shrink never
// faults, whatever another process does with its own descriptor.
#pragma once

#include <cstddef>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace korvan::platform {

// A new memory file of `size` zero bytes, sealed against shrinking, growing
// and further seals; close-on-exec. `name` only shows in /proc.
Result<UniqueFd> CreateSealedMemoryFile(const char* name, size_t size);

// Whether `fd` is a memory file of at least `size` bytes that can no longer
// shrink: only then is a mapping of its first `size` bytes safe to touch.
Status CheckSealedMemoryFile(int fd, size_t size);

// A read-write shared mapping, unmapped when its owner lets it go.
class SharedMapping {
 public:
  static Result<SharedMapping> Map(int fd, size_t size);
  SharedMapping() = default;
  ~SharedMapping() { Unmap(); }
  SharedMapping(SharedMapping&& other) noexcept;
  SharedMapping& operator=(SharedMapping&& other) noexcept;
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  SharedMapping(void* data, size_t size) : data_(data), size_(size) {}
  void Unmap();

  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace korvan::platform
