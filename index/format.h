// The on-disk layout of index files: header record, node blocks and free
// blocks, with decoding into and encoding from a working node image.
//
// All numbers are little-endian. Block N lies at (N - 1) * block size; block 1
// is the header record, and block number 0 means "no block".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/request.h"

namespace korvan::index {

inline constexpr size_t kBlockSize = 256;
inline constexpr size_t kHeaderChangingBytes = 12;  // written back as one piece
inline constexpr uint16_t kMaxTreeNodes = 64000;
inline constexpr size_t kMagicOffset = 19;
inline constexpr size_t kMagicLength = 27;
inline constexpr char kMagic[] = "QUELLARD LIMITED INDEX FILE";
inline constexpr uint16_t kMaxKeysPerNode = 35;      // internal key length 1
inline constexpr size_t kMaxSlotBytes = 364;         // (M + 1) * L never exceeds this
inline constexpr size_t kMaxUsedBytes = 255;         // 4 + M * (L + 6) never exceeds this

// Header record fields (standard layout).
namespace header {
inline constexpr size_t kFreeHead = 0;
inline constexpr size_t kHighestBlock = 2;
inline constexpr size_t kNodesInUse = 4;
inline constexpr size_t kMaxNodes = 6;
inline constexpr size_t kBlockSizeField = 8;
inline constexpr size_t kRoot = 10;
inline constexpr size_t kKeyLength = 12;
inline constexpr size_t kReserved = 14;
inline constexpr size_t kKeysPerNode = 16;
inline constexpr size_t kDuplicateFlag = 18;
}  // namespace header

// Wide layout (written by create only, never read by the service).
namespace wide {
inline constexpr size_t kBlockSizeField = 16;
inline constexpr size_t kRoot = 18;
inline constexpr size_t kKeyLength = 22;
inline constexpr size_t kKeysPerNode = 24;
inline constexpr size_t kDuplicateFlag = 26;
inline constexpr size_t kMagicOffset = 27;
}  // namespace wide

inline uint16_t GetWord(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLong(uint8_t* p, uint32_t v) {
  PutWord(p, uint16_t(v));
  PutWord(p + 2, uint16_t(v >> 16));
}

inline bool IsDuplicateFlag(uint8_t flag) { return flag == 'D' || flag == 'd'; }

// Keys per node of the standard layout for internal key length `l`.
inline uint16_t KeysPerNode(uint16_t l) { return uint16_t((kBlockSize - 5) / (l + 6)); }

// The shape of one file's nodes, taken from its header.
struct Geometry {
  uint16_t block_size = kBlockSize;
  uint16_t key_length = 0;  // L, internal: includes the duplicate suffix
  uint16_t keys_per_node = 0;  // M

  // Bytes of a node block that carry data: word 0, count, slots, links.
  size_t UsedBytes() const { return 4 + size_t(keys_per_node) * (key_length + 6); }
  // True when nodes of this shape fit the fixed buffers and do not overlap.
  // The used part of a node never exceeds 255 bytes (M <= 251 / (L + 6), at
  // most kMaxKeysPerNode); a header that claims more is corrupt.
  bool Usable() const {
    return key_length >= 1 && key_length <= kWorkKeySize && keys_per_node >= 2 &&
           UsedBytes() <= kMaxUsedBytes && block_size >= kBlockSize;
  }
  uint32_t Offset(uint16_t block) const { return uint32_t(block - 1) * block_size; }
};

struct Link {
  uint16_t left = 0;
  uint16_t right = 0;  // set only in the entry of a node's last key
  uint16_t record = 0;
};

// A node being read or changed. It has room for one key more than a node can
// hold, so that an overflowing node can be built before it is split.
struct Node {
  uint16_t count = 0;  // word 0 of a node block is always written as 1
  uint8_t keys[kMaxSlotBytes] = {};
  Link links[kMaxKeysPerNode + 1] = {};

  uint8_t* key(const Geometry& g, int i) { return keys + size_t(i) * g.key_length; }
  const uint8_t* key(const Geometry& g, int i) const { return keys + size_t(i) * g.key_length; }

  // Child i of the node, 0 <= i <= count: the left child of key i, or for
  // i == count the right child of the last key. A node without keys has at
  // most one child, kept in links[0].left in memory only (see TrimToRange).
  uint16_t child(int i) const {
    if (count == 0) return links[0].left;
    return i < count ? links[i].left : links[count - 1].right;
  }

  void Clear() { *this = Node{}; }
};

// Decodes a node block's used bytes; the link past the count reads as zero.
// Fails (false) when the count exceeds M.
bool DecodeNode(const Geometry& g, const uint8_t* bytes, Node& node);
// Encodes word 1, the count, M key slots and M link entries. Slots and links
// past the count are written as zeros. Returns the number of bytes.
size_t EncodeNode(const Geometry& g, const Node& node, uint8_t* bytes);

// Drops the keys at either end of `node` that do not lie strictly between
// `lower` and `upper` (null: unbounded), with the children outside that
// range. A sound tree has no such keys; after a crash they are copies of
// keys that the separators above already place elsewhere. Returns true when
// it dropped any. The node keeps the child between its remaining keys and
// the bounds, so a node left without keys may keep one child.
bool TrimToRange(const Geometry& g, Node& node, const uint8_t* lower, const uint8_t* upper);

// Compares two keys of `length` bytes as unsigned bytes: -1, 0 or 1.
inline int CompareKeys(const uint8_t* a, const uint8_t* b, size_t length) {
  int c = std::memcmp(a, b, length);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

inline bool AllBytes(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

}  // namespace korvan::index
