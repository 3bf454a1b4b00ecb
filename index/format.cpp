#include "index/format.h"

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
  int a = 0, b = n;
  while (lower && a < b && CompareKeys(node.key(g, a), lower, l) <= 0) ++a;
  while (upper && b > a && CompareKeys(node.key(g, b - 1), upper, l) >= 0) --b;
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

size_t EncodeNode(const Geometry& g, const Node& node, uint8_t* bytes) {
  const uint16_t m = g.keys_per_node;
  const size_t l = g.key_length;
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
