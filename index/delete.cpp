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
#include <cstring>

#include "index/engine_internal.h"

namespace korvan::index {
namespace {

// Replaces the key at 1-based index i of the current node (at the current
// level) by the greatest key of its left subtree, or, when its right link is
// set, the smallest key of its right subtree. Writes the changed node at
// once; the replacement node becomes the current node, with i and `links`
// naming the key that is to be removed from it.
Status ReplaceInnerKey(State& s, int& i, Link& links) {
  const Geometry& g = s.geometry;
  const int mark = s.level;
  const bool predecessor = links.right == 0;
  uint16_t block = predecessor ? links.left : links.right;
  Bounds bounds = s.path_bounds[mark];
  bounds.Descend(g, s.current, predecessor ? i - 1 : i);
  int level = mark;
  int j = 0;
  Link child;
  for (;;) {
    if (++level > kMaxPathLevels) return kTooManyLevels;
    Node& rep = s.stack[level];
    if (Status st = ReadNodeInRange(s, block, bounds, rep)) return st;
    s.path[level] = block;
    s.path_bounds[level] = bounds;
    // Only the root may be empty; a node a crash left without keys in its
    // range is passed through to its one child.
    if (rep.count == 0) {
      if (rep.child(0) == 0) return kReadFailed;
      block = rep.child(0);
      continue;
    }
    j = predecessor ? rep.count - 1 : 0;
    child = rep.links[j];
    const uint16_t down = predecessor ? child.right : child.left;
    if (down == 0) break;
    bounds.Descend(g, rep, predecessor ? rep.count : 0);
    block = down;
  }
  const Node& rep = s.stack[level];
  Node& cur = s.current;
  std::memcpy(cur.key(g, i - 1), rep.key(g, j), g.key_length);
  cur.links[i - 1].record = rep.links[j].record;
  s.stack[mark] = cur;
  if (Status st = WriteNode(s, s.path[mark], cur)) return st;

  s.current = rep;
  s.level = level;
  i = j + 1;
  links = Link{child.left, child.right, 0};
  return kOk;
}

}  // namespace

// Removes the key the search found and writes every changed block.
Status Delete(State& s) {
  if (s.outcome != kOk) return kNotFoundForDelete;
  const Geometry& g = s.geometry;
  const size_t l = g.key_length;
  int i = s.key_index;
  Link links = s.found;
  for (;;) {
    const Node& cur = s.current;
    const int c = cur.count;
    const bool inner = i < c ? links.left != 0 && cur.links[i].left != 0
                             : (c == 1 && (links.left != 0 || links.right != 0)) ||
                                   (links.left != 0 && links.right != 0);
    if (!inner) break;
    if (Status st = ReplaceInnerKey(s, i, links)) return st;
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
  }
  if (Status st = WriteNode(s, s.path[s.level], s.current)) return st;
  if (released != 0)
    if (Status st = WriteFreeMark(s, released, next_free)) return st;
  return WriteHeaderIfChanged(s, s.chan());
}

}  // namespace korvan::index
