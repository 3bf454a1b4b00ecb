#include "index/format.h"

#include <cassert>

namespace korvan::index {

bool DecodeNode(const Geometry& g, const uint8_t* bytes, Node& node) {
  const uint16_t m = g.keys_per_node;
  const size_t l = g.key_length;
  node.count = GetWord(bytes + 2);
  if (node.count > m) return false;
  // Slots and links past the count are never read before they are written,
  // except the link after the last key (a node's lone child).
  std::memcpy(node.keys, bytes + 4, node.count * l);
  const uint8_t* link = bytes + 4 + m * l;
  for (int i = 0; i < node.count; ++i, link += 6)
    node.links[i] = Link{GetWord(link), GetWord(link + 2), GetWord(link + 4)};
  node.links[node.count] = Link{};
  return true;
}

bool TrimToRange(const Geometry& g, Node& node, const uint8_t* lower, const uint8_t* upper) {
  const size_t l = g.key_length;
  const int n = node.count;
  const auto [a, b] = KeysInRange(node.keys, n, l, lower, upper);
  if (a == 0 && b == n) return false;

  const uint16_t last_child = node.child(b);
  std::memmove(node.keys, node.key(g, a), (b - a) * l);
  std::memmove(&node.links[0], &node.links[a], (b - a) * sizeof(Link));
  node.count = uint16_t(b - a);
  std::memset(node.key(g, node.count), 0, (n - node.count) * l);
  for (int i = node.count; i <= kMaxKeysPerNode; ++i) node.links[i] = Link{};
  if (node.count > 0) {
    for (int i = 0; i + 1 < node.count; ++i) node.links[i].right = 0;
    node.links[node.count - 1].right = last_child;
  } else {
    node.links[0].left = last_child;
  }
  return true;
}

// Eight words at a time; the last eight end with the last entry (and may
// check some again), so nothing past the entries is read.
bool ChildrenInRange(const uint8_t* links, int count, uint16_t highest) {
  const int words = 3 * count;
  if (words < 8) {
    for (int k = 0; k < count; ++k) {
      const uint16_t left = GetWord(links + 6 * k), right = GetWord(links + 6 * k + 2);
      if (left == 1 || left > highest || right == 1 || right > highest) return false;
    }
    return true;
  }
  using Lanes = int16_t __attribute__((vector_size(16)));
  // Unsigned words compared as signed ones with their top bits flipped.
  constexpr int16_t kFlip = INT16_MIN;
  const Lanes top = Lanes{} + int16_t(highest ^ kFlip);
  const Lanes one = Lanes{} + 1;
  // -1 in each lane of the eight words at `first` that would be a bad child
  // (in any lane: only the lanes that hold children count in the end).
  auto bad_at = [&](int first) {
    Lanes w;
    std::memcpy(&w, links + 2 * first, sizeof w);
    return Lanes((w == one) | ((w ^ kFlip) > top));
  };
  // Chunks start at 0, 8, 16 (their first words' places in an entry are 0,
  // 2, 1), 24, ...; the last one at 3 * count - 8 (place 1). Each lane of
  // bad0..bad2 counts the bad words met there in the chunks of its place:
  // a subtraction of -1, one instruction (gcc makes an or of masks a
  // select of three); at most 14 chunks, so a count never wraps to 0.
  Lanes bad0 = {}, bad1 = {}, bad2 = {};
  int first = 0;
  for (; first + 24 <= words; first += 24) {
    bad0 -= bad_at(first);
    bad2 -= bad_at(first + 8);
    bad1 -= bad_at(first + 16);
  }
  if (first + 8 <= words) bad0 -= bad_at(first), first += 8;
  if (first + 8 <= words) bad2 -= bad_at(first), first += 8;
  if (first < words) bad1 -= bad_at(words - 8);
  // The lanes that hold children when the first word's place is 0, 1 or 2.
  static constexpr Lanes kChildLanes[3] = {{-1, -1, 0, -1, -1, 0, -1, -1},
                                           {-1, 0, -1, -1, 0, -1, -1, 0},
                                           {0, -1, -1, 0, -1, -1, 0, -1}};
  const Lanes any = (bad0 & kChildLanes[0]) | (bad1 & kChildLanes[1]) | (bad2 & kChildLanes[2]);
  uint64_t halves[2];
  std::memcpy(halves, &any, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

size_t EncodeNode(const Geometry& g, const Node& node, uint8_t* bytes) {
  const uint16_t m = g.keys_per_node;
  const size_t l = g.key_length;
  // An overflowing node is split before it is written: M slots hold it.
  assert(node.count <= m);
  PutWord(bytes, 1);
  PutWord(bytes + 2, node.count);
  std::memset(bytes + 4, 0, m * (l + 6));
  std::memcpy(bytes + 4, node.keys, node.count * l);
  uint8_t* link = bytes + 4 + m * l;
  for (int i = 0; i < node.count; ++i, link += 6) {
    PutWord(link, node.links[i].left);
    PutWord(link + 2, node.links[i].right);
    PutWord(link + 4, node.links[i].record);
  }
  return g.UsedBytes();
}

}  // namespace korvan::index
