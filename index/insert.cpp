// Write key: place the working key where the search stopped; a node that
// overflows gives up its two greatest keys (the next-to-greatest goes up as
// separator, the greatest starts a new right neighbour), up to a new root.
#include <cassert>
#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {
namespace {

struct Separator {
  uint8_t key[kWorkKeySize] = {};
  uint16_t record = 0;
};

// Inserts `key` at 0-based slot p of `node` (room for one key over M).
// Invariant kept: child p becomes `left` and child p + 1 becomes `right`;
// every other child keeps its place relative to its keys, and only the last
// entry carries a right child. The caller places the key after every key
// not above it and before the first key above it, whatever order a damaged
// node's keys are in.
void InsertEntry(const Geometry& g, Node& node, int p, const uint8_t* key, uint16_t record,
                 uint16_t left, uint16_t right) {
  const int n = node.count;
  const size_t l = g.key_length;
  assert(n <= g.keys_per_node && p >= 0 && p <= n);
  assert(p == 0 || CompareKeys(node.key(g, p - 1), key, l) <= 0);
  assert(p == n || CompareKeys(key, node.key(g, p), l) < 0);
  if (p < n) {
    std::memmove(node.key(g, p + 1), node.key(g, p), (n - p) * l);
    std::memmove(&node.links[p + 1], &node.links[p], (n - p) * sizeof(Link));
    node.links[p] = Link{left, 0, record};
    node.links[p + 1].left = right;
  } else {
    if (n > 0) node.links[n - 1].right = 0;
    node.links[n] = Link{left, right, record};
  }
  std::memcpy(node.key(g, p), key, l);
  node.count = uint16_t(n + 1);
  assert(node.child(p) == left && node.child(p + 1) == right);
}

// Splits an overflowing node of M + 1 keys: keys 0..M-2 stay (the last of
// them takes the separator's left child as its right child), key M-1 is the
// separator, key M alone forms the right part. Invariant kept: the M + 2
// children of the full node are, in order, the children of the left part
// and then of the right part; no subtree is lost or linked twice.
void SplitNode(const Geometry& g, const Node& full, Node& left, Separator& sep, Node& right) {
  const int m = g.keys_per_node;
  const size_t l = g.key_length;
  assert(full.count == m + 1);
  left.Clear();
  left.count = uint16_t(m - 1);
  std::memcpy(left.keys, full.keys, (m - 1) * l);
  std::memcpy(left.links, full.links, (m - 1) * sizeof(Link));
  left.links[m - 2].right = full.links[m - 1].left;

  std::memcpy(sep.key, full.key(g, m - 1), l);
  sep.record = full.links[m - 1].record;

  right.Clear();
  right.count = 1;
  std::memcpy(right.keys, full.key(g, m), l);
  right.links[0] = full.links[m];
  for (int j = 0; j < m; ++j) assert(left.child(j) == full.child(j));
  assert(right.child(0) == full.child(m) && right.child(1) == full.child(m + 1));
}

// Number of nodes this insertion allocates: one per full node from the
// bottom of the path up, and one more for a new root when all are full.
int NodesNeeded(const State& s) {
  int needed = 0;
  int level = s.level;
  while (level >= 1 && s.stack[level].count >= s.geometry.keys_per_node) {
    ++needed;
    --level;
  }
  if (level == 0 && needed > 0) ++needed;
  return needed;
}

}  // namespace

// Places the working key and writes every changed block. Every node the
// insertion needs is allocated before any block changes, so that 7 and 8
// leave both the file and the header copy as they were. A write that fails
// (26) before the tree links the new nodes gives them back as well (below),
// so that a full disk leaks no block either.
//
// Order of writes, so that a crash after any one of them loses no key that
// was on file before: the header when blocks were taken off the free chain;
// the new right nodes, bottom up, and a new root; the header (counters, new
// root); the parent that took the last separator; then the overflowed
// nodes' left parts, top down. Until a left part is written, its node still
// holds its two greatest keys, but the separator now above it bounds its
// range below them, so those copies are never seen.
Error Insert(State& s) {
  if (s.outcome == kOk) return kKeyExists;
  const Geometry& g = s.geometry;
  Channel& c = s.chan();

  uint16_t blocks[kNodeStackLevels + 2];
  const int needed = NodesNeeded(s);
  uint8_t saved_header[kHeaderChangingBytes];
  std::memcpy(saved_header, c.header, sizeof saved_header);
  int from_chain = 0;  // blocks[0..from_chain-1] came off the free chain, in its order
  for (int k = 0; k < needed; ++k) {
    if (HeaderWord(c, header::kFreeHead) != 0) ++from_chain;
    if (Error e = AllocateNode(s, blocks[k])) {
      std::memcpy(c.header, saved_header, sizeof saved_header);
      return e;
    }
  }
  // Until the tree links the new nodes, a failed write gives them back: the
  // blocks from the free chain get their free marks again (a right node may
  // already stand in one), then the header, copy and file, is as it was.
  // What these writes cannot mend stays as a crash would leave it.
  auto give_back = [&](Error failed) {
    const uint16_t rest = HeaderWord(c, header::kFreeHead);
    for (int k = 0; k < from_chain; ++k)
      (void)WriteFreeMark(s, blocks[k], k + 1 < from_chain ? blocks[k + 1] : rest);
    std::memcpy(c.header, saved_header, sizeof saved_header);
    (void)WriteHeaderIfChanged(s, c);
    return failed;
  };
  if (HeaderWord(c, header::kFreeHead) != GetWord(saved_header + header::kFreeHead))
    if (Error e = WriteBackHeader(s, c)) return give_back(e);

  Separator sep;
  std::memcpy(sep.key, s.working_key, g.key_length);
  sep.record = s.record_out;
  uint16_t left_block = 0, right_block = 0;
  int p = s.key_index - 1;
  int level = s.level;
  const int bottom = s.level;
  int next_block = 0;
  bool grew = false;
  Node node = s.current;
  for (;;) {
    InsertEntry(g, node, p, sep.key, sep.record, left_block, right_block);
    if (node.count <= g.keys_per_node) break;

    assert(next_block < needed);
    const uint16_t right_new = blocks[next_block++];
    if (level == 1) {
      // The root overflowed: it moves down to level 2 under a new root.
      assert(next_block < needed);
      const uint16_t new_root = blocks[next_block++];
      for (int k = bottom; k >= 1; --k) {
        s.path[k + 1] = s.path[k];
        s.split_left[k + 1] = s.split_left[k];
      }
      s.path[1] = new_root;
      s.stack[1].Clear();
      s.root = new_root;
      SetHeaderWord(c, header::kRoot, new_root);
      grew = true;
      level = 2;
    }
    Node right_part;
    SplitNode(g, node, s.split_left[level], sep, right_part);
    if (Error e = WriteNode(s, right_new, right_part)) return give_back(e);
    left_block = s.path[level];
    right_block = right_new;

    --level;
    node = s.stack[level];
    p = 0;
    while (p < node.count && CompareKeys(node.key(g, p), sep.key, g.key_length) <= 0) ++p;
  }
  // Every node allocated above has been used: one per overflow, one for a
  // new root.
  assert(next_block == needed);
  s.current = node;
  s.level = level;

  if (grew) {
    if (Error e = WriteNode(s, s.path[1], node)) return give_back(e);
    if (Error e = WriteHeaderIfChanged(s, c)) return give_back(e);
  } else {
    if (Error e = WriteHeaderIfChanged(s, c)) return give_back(e);
    if (Error e = WriteNode(s, s.path[level], node)) return give_back(e);
  }
  const int deepest = bottom + (grew ? 1 : 0);
  for (int k = level + 1; k <= deepest; ++k)
    if (Error e = WriteNode(s, s.path[k], s.split_left[k])) return e;
  return kOk;
}

}  // namespace korvan::index
