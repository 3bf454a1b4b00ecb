#include "applib/files/open_files.h"

#include <array>
#include <cstddef>

namespace korvan::applib {
namespace {

// Entry k holds file number k + 1; a free entry has fd -1.
std::array<OpenFile, kMaxFileNumber>& Table() {
  static std::array<OpenFile, kMaxFileNumber> table;
  return table;
}

bool InRange(int16_t file) { return file >= 1 && file <= kMaxFileNumber; }

}  // namespace

bool RegisterOpenFile(int16_t file, int fd, int32_t record_length) {
  if (!InRange(file) || fd < 0 || record_length < 1) return false;
  OpenFile& entry = Table()[size_t(file - 1)];
  if (entry.fd >= 0) return false;
  entry = OpenFile{fd, record_length};
  return true;
}

void UnregisterOpenFile(int16_t file) {
  if (InRange(file)) Table()[size_t(file - 1)] = OpenFile{};
}

const OpenFile* FindOpenFile(int16_t file) {
  if (!InRange(file)) return nullptr;
  const OpenFile& entry = Table()[size_t(file - 1)];
  return entry.fd >= 0 ? &entry : nullptr;
}

}  // namespace korvan::applib
