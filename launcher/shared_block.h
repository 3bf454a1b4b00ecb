// The block the programs of one kv chain share, and how a program maps it.
//
// Layout (kSharedBlockSize bytes):
//   [0, 11)     next-program name: ASCII, ended by a zero byte when shorter
//               than 11 characters; byte 0 zero means no successor. kv zeroes
//               it before each program starts.
//   [11, 1050)  parameter area: kv's second argument and its zero byte at
//               the start of the chain; afterwards the programs' own.
// Each program of the chain gets two arguments, the descriptor of the memory
// file holding the block and the block's offset in it, both unsigned
// decimals; MapSharedBlock turns them into the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan::launcher {

inline constexpr size_t kSharedBlockSize = 1050;
inline constexpr size_t kNextProgramOffset = 0;
inline constexpr size_t kNextProgramSize = 11;
inline constexpr size_t kParameterOffset = 11;
inline constexpr size_t kParameterSize = 1039;

enum class [[nodiscard]] BlockError {
  kNone = 0,
  kBadDescriptorText,  // not an unsigned decimal without sign or leading zero
  kBadOffsetText,      // likewise
  kBadDescriptor,      // not an open descriptor of a regular or memory file
  kTooSmall,           // the file ends before offset + kSharedBlockSize
  kMapFailed,          // mmap refused (e.g. a read-only descriptor)
  kCreateFailed,       // the memory file could not be made
};

// A short English text for `error`, for diagnostics.
const char* BlockErrorText(BlockError error);

// A shared, writable mapping of one block; unmapped on destruction. The
// descriptor it came from may be closed meanwhile.
class SharedBlock {
 public:
  SharedBlock() = default;
  ~SharedBlock();
  SharedBlock(SharedBlock&& other) noexcept;
  SharedBlock& operator=(SharedBlock&& other) noexcept;
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // kSharedBlockSize bytes, or nullptr when nothing is mapped.
  uint8_t* data() const { return data_; }

 private:
  friend BlockError MapSharedBlock(const char*, const char*, SharedBlock*);
  void Reset();

  void* map_base_ = nullptr;
  size_t map_length_ = 0;
  uint8_t* data_ = nullptr;
};

// Maps the block at offset `offset_text` of the file open as descriptor
// `fd_text`, as found in a chain program's first two arguments. On success
// `*block` holds the mapping; on failure it is left empty.
BlockError MapSharedBlock(const char* fd_text, const char* offset_text,
                          SharedBlock* block);

// The next-program name: the bytes before the first zero, at most 11.
std::string ReadNextProgram(const uint8_t* block);
// Writes `name` and zero-fills the rest of the field (an 11-character name
// has no terminator). False, writing nothing, when `name` is longer than 11
// characters or holds a zero byte.
bool WriteNextProgram(uint8_t* block, std::string_view name);

// The parameter area's text: the bytes before the first zero, at most all
// of the area.
std::string ReadParameter(const uint8_t* block);
// Copies `text` and a zero byte to the parameter area, cutting `text` to
// kParameterSize - 1 bytes; the bytes after the zero are left as they are.
void WriteParameter(uint8_t* block, std::string_view text);

}  // namespace korvan::launcher
