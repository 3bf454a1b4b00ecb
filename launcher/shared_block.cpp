#include "launcher/shared_block.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

namespace korvan::launcher {
namespace {

// The value of "%u" output: digits only, no leading zero, within 32 bits.
std::optional<uint32_t> ParseUnsigned(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  if (text[0] == '0' && text[1] != '\0') return std::nullopt;
  uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    value = value * 10 + uint64_t(*p - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(value);
}

}  // namespace

const char* BlockErrorText(BlockError error) {
  switch (error) {
    case BlockError::kNone: return "no error";
    case BlockError::kBadDescriptorText: return "descriptor is not an unsigned decimal";
    case BlockError::kBadOffsetText: return "offset is not an unsigned decimal";
    case BlockError::kBadDescriptor: return "descriptor is not an open file";
    case BlockError::kTooSmall: return "file too small for the block";
    case BlockError::kMapFailed: return "mapping failed";
    case BlockError::kCreateFailed: return "memory file could not be created";
  }
  return "unknown error";
}

SharedBlock::~SharedBlock() { Reset(); }

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : map_base_(std::exchange(other.map_base_, nullptr)),
      map_length_(std::exchange(other.map_length_, 0)),
      data_(std::exchange(other.data_, nullptr)) {}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept {
  if (this != &other) {
    Reset();
    map_base_ = std::exchange(other.map_base_, nullptr);
    map_length_ = std::exchange(other.map_length_, 0);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

void SharedBlock::Reset() {
  if (map_base_ != nullptr) munmap(map_base_, map_length_);
  map_base_ = nullptr;
  map_length_ = 0;
  data_ = nullptr;
}

BlockError MapSharedBlock(const char* fd_text, const char* offset_text,
                          SharedBlock* block) {
  block->Reset();
  std::optional<uint32_t> fd = ParseUnsigned(fd_text);
  if (!fd || *fd > uint32_t(INT_MAX)) return BlockError::kBadDescriptorText;
  std::optional<uint32_t> offset = ParseUnsigned(offset_text);
  if (!offset) return BlockError::kBadOffsetText;

  struct stat st;
  if (fstat(int(*fd), &st) != 0 || !S_ISREG(st.st_mode)) return BlockError::kBadDescriptor;
  if (uint64_t(st.st_size) < uint64_t(*offset) + kSharedBlockSize) return BlockError::kTooSmall;

  // mmap wants a page-aligned file offset; the block may start anywhere.
  uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  uint64_t base = *offset - *offset % page;
  size_t skip = size_t(*offset - base);
  size_t length = skip + kSharedBlockSize;
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, int(*fd), off_t(base));
  if (p == MAP_FAILED) return BlockError::kMapFailed;

  block->map_base_ = p;
  block->map_length_ = length;
  block->data_ = static_cast<uint8_t*>(p) + skip;
  return BlockError::kNone;
}

std::string ReadNextProgram(const uint8_t* block) {
  const char* field = reinterpret_cast<const char*>(block + kNextProgramOffset);
  return std::string(field, strnlen(field, kNextProgramSize));
}

bool WriteNextProgram(uint8_t* block, std::string_view name) {
  if (name.size() > kNextProgramSize || name.find('\0') != std::string_view::npos)
    return false;
  uint8_t* field = block + kNextProgramOffset;
  std::memset(field, 0, kNextProgramSize);
  std::memcpy(field, name.data(), name.size());
  return true;
}

std::string ReadParameter(const uint8_t* block) {
  const char* area = reinterpret_cast<const char*>(block + kParameterOffset);
  return std::string(area, strnlen(area, kParameterSize));
}

void WriteParameter(uint8_t* block, std::string_view text) {
  size_t n = std::min(text.size(), kParameterSize - 1);
  uint8_t* area = block + kParameterOffset;
  std::memcpy(area, text.data(), n);
  area[n] = 0;
}

}  // namespace korvan::launcher
