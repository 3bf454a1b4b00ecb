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

// True when the left and right children in the first `count` link entries
// at `links` (three words each: left, right, record) are all 0 (none) or
// within 2..highest. Reads nothing past those entries.
bool ChildrenInRange(const uint8_t* links, int count, uint16_t highest);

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

// Of `n` consecutive keys of `l` bytes, the keys a..b-1 that lie strictly
// between `lower` and `upper` (null: unbounded): the keys at either end
// outside them are left out, the middle kept.
struct KeySpan {
  int a, b;
};
inline KeySpan KeysInRange(const uint8_t* keys, int n, size_t l, const uint8_t* lower,
                           const uint8_t* upper);

// A node block searched where it lies, without decoding: it shows the keys
// that TrimToRange would keep, and answers key, child and link exactly as
// the trimmed Node would (a link's right child is that of the last key
// only). It reads the block's bytes at each access and never past its keys
// and links, so a block that changes meanwhile cannot lead it astray.
class NodeView {
 public:
  // Views the used part of a block with `n` keys (at most M, as read once
  // from the block: the view reads nothing past its n keys and links).
  NodeView(const Geometry& g, const uint8_t* block, int n, const uint8_t* lower,
           const uint8_t* upper)
      : NodeView(g, block, n,
                 KeysInRange(block + 4, n, g.key_length, lower, upper)) {}
  // The same view of a block whose keys in range are known: `in_range` as
  // KeysInRange gave it for these bytes and bounds.
  NodeView(const Geometry& g, const uint8_t* block, int n, KeySpan in_range) : first_(in_range.a) {
    const size_t l = g.key_length;
    const uint8_t* keys = block + 4;
    const uint8_t* links = keys + size_t(g.keys_per_node) * l;
    const auto [a, b] = in_range;
    count = b - a;
    keys_ = keys + size_t(a) * l;
    links_ = links + 6 * size_t(a);
    // The child TrimToRange keeps after the last key: child b of the block.
    if (b < n)
      last_child_ = GetWord(links + 6 * size_t(b));
    else
      last_child_ = n > 0 ? GetWord(links + 6 * size_t(n - 1) + 2) : 0;
  }

  int count = 0;

  // The block's keys that the view shows.
  KeySpan span() const { return {first_, first_ + count}; }
  const uint8_t* key(const Geometry& g, int i) const { return keys_ + size_t(i) * g.key_length; }
  uint16_t child(int i) const { return i < count ? GetWord(links_ + 6 * i) : last_child_; }
  const uint8_t* link_bytes(int i) const { return links_ + 6 * i; }
  Link link(int i) const {
    return Link{GetWord(links_ + 6 * i), i == count - 1 ? last_child_ : uint16_t(0),
                GetWord(links_ + 6 * i + 4)};
  }

 private:
  int first_;             // the block's index of the first key in range
  const uint8_t* keys_;   // of the first key in range
  const uint8_t* links_;  // its link entry
  uint16_t last_child_;   // the child after the last key in range
};

// Compares two keys of `length` bytes as unsigned bytes: -1, 0 or 1.
// Eight bytes at a time as big-endian words: the order of the bytes.
inline int CompareKeys(const uint8_t* a, const uint8_t* b, size_t length) {
  for (; length >= 8; a += 8, b += 8, length -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; length > 0; ++a, ++b, --length)
    if (*a != *b) return *a < *b ? -1 : 1;
  return 0;
}

inline KeySpan KeysInRange(const uint8_t* keys, int n, size_t l, const uint8_t* lower,
                           const uint8_t* upper) {
  int a = 0, b = n;
  while (lower && a < b && CompareKeys(keys + size_t(a) * l, lower, l) <= 0) ++a;
  while (upper && b > a && CompareKeys(keys + size_t(b - 1) * l, upper, l) >= 0) --b;
  return {a, b};
}

inline bool AllBytes(const uint8_t* p, size_t n, uint8_t value) {
  const uint64_t word = 0x0101010101010101ull * value;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (x != word) return false;
  }
  for (; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

// Copies a key of `l` bytes (1 to 112) between two buffers that do not
// overlap, writing nothing past `l`: a few word copies instead of a call.
inline void CopyKey(uint8_t* to, const uint8_t* from, size_t l) {
  const auto copy = [&](size_t at, auto word) {
    std::memcpy(&word, from + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
  };
  if (l >= 8) {
    for (size_t i = 0; i + 8 < l; i += 8) copy(i, uint64_t{});
    copy(l - 8, uint64_t{});  // the last eight, overlapping the word before
  } else if (l >= 4) {
    copy(0, uint32_t{});
    copy(l - 4, uint32_t{});
  } else if (l >= 2) {
    copy(0, uint16_t{});
    copy(l - 2, uint16_t{});
  } else if (l == 1) {
    to[0] = from[0];
  }
}

}  // namespace korvan::index
