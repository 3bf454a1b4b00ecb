// Delete key: an inner key is first replaced by its nearest neighbour from a
// subtree, which is then removed from its own node instead. Nodes are never
// merged; a node that becomes empty is released (the root never is), and
// its parent's link to it becomes 0.
//
// Order of writes, so that a crash after any one of them loses no other key:
// each node whose key is replaced, at once (its neighbour is then in two
// places, and the copy below is outside the range the new separator gives
// it); then the node that lost the key, or the parent of a released node;
// then the released node's free mark; then the header.
#include <cassert>
#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {
namespace {

enum class Edge { kLeft, kRight };

// Sets child j of `node` (the left child of key j, or for j == count the
// right child of the last key); the node holds a key.
void SetChild(Node& node, int j, uint16_t block) {
  assert(node.count > 0 && j >= 0 && j <= node.count);
  if (j < node.count)
    node.links[j].left = block;
  else
    node.links[node.count - 1].right = block;
  assert(node.child(j) == block);
}

// A delete that removes or replaces a separator widens the range of the
// subtree beside it: child j of `top`. Copies that a crash left at that edge
// of the subtree's nodes, hidden so far by the old bound, would come into
// range; so before the separator changes, every node down that edge is read
// with its old bounds and written back trimmed when it held such copies. A
// node that held nothing but copies is cut out: its parent links its one
// child instead (it stays behind as a leaked block). Only keys outside the
// old range go: what the engine showed stays. `top` itself is left for the
// caller to write. The edge keeps no path, so it may be of any depth that the
// file's blocks allow (a deeper one is a cycle: 12).
Error CleanEdge(State& s, Node& top, int j, Bounds bounds, Edge edge) {
  Node parent_buffer, node;
  Node* parent = &top;
  uint16_t parent_block = 0;  // 0: `top`
  uint16_t block = top.child(j);
  const int bound = s.DescentBound();
  for (int depth = 0; block != 0; ++depth) {
    if (depth >= bound) return kTooManyLevels;
    if (Error e = ReadNode(s, block, node)) return e;
    const bool trimmed =
        TrimToRange(s.geometry, node, bounds.lower_or_null(), bounds.upper_or_null());
    if (node.count == 0) {
      block = node.child(0);
      SetChild(*parent, j, block);
      if (parent_block != 0)
        if (Error e = WriteNode(s, parent_block, *parent)) return e;
      continue;
    }
    if (trimmed)
      if (Error e = WriteNode(s, block, node)) return e;
    parent_buffer = node;
    parent = &parent_buffer;
    parent_block = block;
    j = edge == Edge::kRight ? node.count : 0;
    bounds.Descend(s.geometry, node, j);
    block = node.child(j);
  }
  return kOk;
}

// Bounds of child j of the node at `level` of the path.
Bounds ChildBounds(const State& s, int level, const Node& node, int j) {
  Bounds b = s.path_bounds[level];
  b.Descend(s.geometry, node, j);
  return b;
}

// Reads the nodes from `block` down into the path below `level`, passing
// through nodes that a crash left without keys in their range, to the first
// node that holds keys. `level` becomes its level; `found` is false when the
// whole subtree holds no keys.
Error DescendToKeys(State& s, uint16_t block, Bounds bounds, int& level, bool& found) {
  int lv = level;
  found = false;
  while (block != 0) {
    if (++lv > kMaxPathLevels) return kTooManyLevels;
    Node& node = s.stack[lv];
    if (Error e = ReadNodeInRange(s, block, bounds, node)) return e;
    s.path[lv] = block;
    s.path_bounds[lv] = bounds;
    if (node.count > 0) {
      level = lv;
      found = true;
      return kOk;
    }
    block = node.child(0);
  }
  return kOk;
}

// Replaces the key at 1-based index i of the current node (at the current
// level) by the greatest key of its left subtree, or, when its right link is
// set, the smallest key of its right subtree. Writes the changed node at
// once; the replacement node becomes the current node, with i and `links`
// naming the key that is to be removed from it. A subtree that holds no keys
// (all its nodes emptied by a crash's leftovers) is a null link: it is cut
// from the key, and the caller decides again how to remove it.
Error ReplaceInnerKey(State& s, int& i, Link& links) {
  const Geometry& g = s.geometry;
  const int mark = s.level;
  Node& cur = s.current;
  const bool predecessor = links.right == 0;
  // The separator moves down to its predecessor (the subtree on its right
  // gains range) or up to its successor (the subtree on its left does).
  if (predecessor && i < cur.count && cur.links[i].left != 0) {
    if (Error e = CleanEdge(s, cur, i, ChildBounds(s, mark, cur, i), Edge::kLeft)) return e;
  } else if (!predecessor && links.left != 0) {
    if (Error e = CleanEdge(s, cur, i - 1, ChildBounds(s, mark, cur, i - 1), Edge::kRight))
      return e;
    links.left = cur.links[i - 1].left;
  }
  s.stack[mark] = cur;

  int level = mark;
  bool found = false;
  if (Error e = DescendToKeys(s, predecessor ? links.left : links.right,
                              ChildBounds(s, mark, cur, predecessor ? i - 1 : i), level, found))
    return e;
  if (!found) {
    if (predecessor) {
      cur.links[i - 1].left = links.left = 0;
    } else {
      cur.links[i - 1].right = links.right = 0;
    }
    s.stack[mark] = cur;
    return kOk;
  }
  int j = 0;
  Link child;
  for (;;) {
    Node& rep = s.stack[level];
    j = predecessor ? rep.count - 1 : 0;
    child = rep.links[j];
    const uint16_t down = predecessor ? child.right : child.left;
    if (down == 0) break;
    int below = level;
    if (Error e = DescendToKeys(s, down, ChildBounds(s, level, rep, predecessor ? rep.count : 0),
                                below, found))
      return e;
    if (!found) {
      (predecessor ? rep.links[j].right : rep.links[j].left) = 0;
      (predecessor ? child.right : child.left) = 0;
      break;
    }
    level = below;
  }
  const Node& rep = s.stack[level];
  std::memcpy(cur.key(g, i - 1), rep.key(g, j), g.key_length);
  cur.links[i - 1].record = rep.links[j].record;
  s.stack[mark] = cur;
  if (Error e = WriteNode(s, s.path[mark], cur)) return e;

  s.current = rep;
  s.level = level;
  i = j + 1;
  links = Link{child.left, child.right, 0};
  return kOk;
}

}  // namespace

// Removes the key the search found and writes every changed block.
Error Delete(State& s) {
  if (s.outcome != kOk) return kNotFoundForDelete;
  const Geometry& g = s.geometry;
  const size_t l = g.key_length;
  int i = s.key_index;
  Link links = s.found;
  for (;;) {
    const Node& cur = s.current;
    const int c = cur.count;
    // i names a key of the current node, also after a replacement.
    assert(i >= 1 && i <= c);
    const bool inner = i < c ? links.left != 0 && cur.links[i].left != 0
                             : (c == 1 && (links.left != 0 || links.right != 0)) ||
                                   (links.left != 0 && links.right != 0);
    if (!inner) break;
    if (Error e = ReplaceInnerKey(s, i, links)) return e;
  }

  // The subtree that takes over the removed key's place gains its range.
  {
    Node& cur = s.current;
    const int c = cur.count;
    Error e = kOk;
    if (links.left != 0) {
      e = CleanEdge(s, cur, i - 1, ChildBounds(s, s.level, cur, i - 1), Edge::kRight);
      links.left = cur.links[i - 1].left;
    } else if (i < c && cur.links[i].left != 0) {
      e = CleanEdge(s, cur, i, ChildBounds(s, s.level, cur, i), Edge::kLeft);
    } else if (i == c && links.right != 0) {
      e = CleanEdge(s, cur, c, ChildBounds(s, s.level, cur, c), Edge::kLeft);
      links.right = cur.links[c - 1].right;
    }
    if (e) return e;
    s.stack[s.level] = cur;
  }

  Node& cur = s.current;
  const int c = cur.count;
  const int p = i - 1;
  if (i < c) {
    // From the middle: later keys move down; the key now at p takes over
    // the removed key's left subtree.
    std::memmove(cur.key(g, p), cur.key(g, p + 1), (c - 1 - p) * l);
    std::memmove(&cur.links[p], &cur.links[p + 1], (c - 1 - p) * sizeof(Link));
    std::memset(cur.key(g, c - 1), 0, l);
    cur.links[c - 1] = Link{};
    if (links.left != 0) cur.links[p].left = links.left;
  } else {
    // The last key: the new last key inherits its remaining subtree.
    std::memset(cur.key(g, p), 0, l);
    cur.links[p] = Link{};
    if (p > 0) cur.links[p - 1].right = links.left != 0 ? links.left : links.right;
  }
  cur.count = uint16_t(c - 1);

  uint16_t released = 0, next_free = 0;
  if (cur.count == 0 && s.path[s.level] != s.root) {
    // Emptied: release it and clear its parent's links to it.
    released = s.path[s.level];
    ReleaseNode(s, released, next_free);
    --s.level;
    s.current = s.stack[s.level];
    for (int k = 0; k < s.current.count; ++k) {
      if (s.current.links[k].left == released) s.current.links[k].left = 0;
      if (s.current.links[k].right == released) s.current.links[k].right = 0;
    }
    if (s.current.count == 0 && s.current.links[0].left == released) s.current.links[0].left = 0;
    assert(s.level >= 1);
    for (int k = 0; k <= s.current.count; ++k) assert(s.current.child(k) != released);
  }
  if (Error e = WriteNode(s, s.path[s.level], s.current)) return e;
  if (released != 0) {
    if (Error e = WriteFreeMark(s, released, next_free)) {
      // The block's mark is not on file: the header must not put it on the
      // free chain. It stays counted in use, linked from nowhere (a leaked
      // block, as a crash here would leave it).
      Channel& chan = s.chan();
      SetHeaderWord(chan, header::kFreeHead, next_free);
      SetHeaderWord(chan, header::kNodesInUse, uint16_t(HeaderWord(chan, header::kNodesInUse) + 1));
      return e;
    }
  }
  return WriteHeaderIfChanged(s, s.chan());
}

}  // namespace korvan::index
