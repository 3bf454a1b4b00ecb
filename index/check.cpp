#include "index/check.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "index/file_locks.h"
#include "platform/replacement_file.h"
#include "platform/system_call.h"

namespace korvan::index::check {

namespace {

constexpr size_t kBlockSize = 256;
constexpr char kMagic[] = "QUELLARD LIMITED INDEX FILE";
constexpr size_t kMagicSize = sizeof(kMagic) - 1;
constexpr size_t kMagicOffset = 19;
constexpr size_t kWideMagicOffset = 27;
constexpr size_t kHeaderUsed = kMagicOffset + kMagicSize;  // 46
constexpr uint16_t kMaxKeyLength = 112;
constexpr uint16_t kMaxCallerKeyLength = 110;
constexpr uint16_t kDuplicateSuffix = 2;
constexpr size_t kNodeHead = 4;   // in-use word, key count
constexpr size_t kEntrySize = 6;  // left child, right child, record
// The last block an index file can use ends here (block numbers are words).
constexpr size_t kMaxFileBytes = size_t{65535} * kBlockSize;
// The most keys one block linked from nowhere holds, after crashes, that the
// tree holds nowhere else: a released leaf with its last key and a copy that
// a replaced key left beside it, or a node cut out of the tree for holding
// only copies (both keys of a split's lopsided tail, when nodes hold two).
constexpr size_t kCrashKeysPerLeakedNode = 2;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

std::string Line(uint32_t block, const std::string& what) {
  if (block == 0) return what;
  return "block " + std::to_string(block) + ": " + what;
}

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// A key bound on the path from the root: the separator at `slot` (1-based)
// of `block`. A null key is no bound.
struct Bound {
  const uint8_t* key = nullptr;
  uint16_t block = 0;
  uint16_t slot = 0;
};

// A key as a reader can find it again: its bytes in hex, as text, and its
// record.
std::string KeyText(const KeyEntry& k) {
  return KeyHex(k.key) + " (\"" + KeyPrintable(k.key) + "\", record " +
         std::to_string(k.record) + ")";
}

// "block 7" or "blocks 7..9".
std::string Blocks(uint32_t first, uint32_t last) {
  return first == last
             ? "block " + std::to_string(first)
             : "blocks " + std::to_string(first) + ".." + std::to_string(last);
}

// A reached node that trimming or a cut-out child changes: it keeps its
// on-file keys first..end-1, and `children` (end - first + 1 of them, each
// already resolved past cut-out nodes) replace child(first)..child(end).
struct Rewrite {
  uint16_t block = 0;
  uint16_t count = 0;  // on file
  uint16_t first = 0;
  uint16_t end = 0;
  std::vector<uint16_t> children;
  std::vector<uint16_t> on_file;  // child(first)..child(end) as on file
};

// A node's keys, records and children as on file, with the file's key
// length L and keys per node M; `node` holds at least its used bytes.
struct NodeView {
  const uint8_t* node;
  uint16_t L, M;

  uint16_t count() const { return Word(node + 2); }
  const uint8_t* key(uint16_t i) const {
    return node + kNodeHead + size_t(i) * L;
  }
  const uint8_t* link(uint16_t i) const {
    return node + kNodeHead + size_t(M) * L + size_t(i) * kEntrySize;
  }
  KeyEntry entry(uint16_t i) const {
    return {Word(link(i) + 4), {key(i), key(i) + L}};
  }
  // The left child of key i, or for i == count the last key's right child.
  uint16_t child(uint16_t i) const {
    return i < count() ? Word(link(i)) : Word(link(uint16_t(count() - 1)) + 2);
  }
};

// State of one check: the file, its geometry, what the walks have seen and,
// for RepairIndex, what removing the leftovers would change.
class Checker {
 public:
  Checker(std::span<const uint8_t> file, const CheckOptions& options,
          CheckResult& result)
      : file_(file), options_(options), r_(result) {}

  // Runs every check and fills `r_`; returns false (with r_.reason) when
  // the file is unreadable.
  bool Run() {
    if (!ReadHeader()) return false;
    CheckHeader();
    WalkTree();
    WalkFreeChain();
    ReportLeaks();
    FindLostKeys();
    CheckCounters();
    return true;
  }

  size_t node_bytes() const { return node_bytes_; }
  const std::vector<Rewrite>& rewrites() const { return rewrites_; }
  const std::vector<uint16_t>& cut_out() const { return cut_out_; }
  const std::vector<uint16_t>& leaked() const { return leaked_; }
  // Whether the first `n` bytes of `block` lie in the file.
  bool Present(uint32_t block, size_t n) const {
    return Block(block, n) != nullptr;
  }

 private:
  enum Seen : uint8_t { kNone, kOnPath, kTree, kFree };

  bool ReadHeader();
  void CheckHeader();
  void WalkTree();
  void WalkFreeChain();
  void ReportLeaks();
  void FindLostKeys();
  void CheckCounters();

  void Report(Kind kind, uint32_t block, const std::string& what) {
    r_.problems.push_back({kind, CategoryOf(kind), block, Line(block, what)});
  }
  // The first `n` bytes of `block`, or null when they are not all in the file.
  const uint8_t* Block(uint32_t block, size_t n) const {
    size_t offset = size_t(block - 1) * kBlockSize;
    if (offset > file_.size() || file_.size() - offset < n) return nullptr;
    return file_.data() + offset;
  }
  bool InRange(uint32_t block) const {
    return block >= 2 && block <= h_.highest;
  }
  int Compare(const uint8_t* a, const uint8_t* b) const {
    return std::memcmp(a, b, h_.key_length);
  }
  std::string Range() const { return "2.." + std::to_string(h_.highest); }

  struct Frame;
  bool Enter(std::vector<Frame>& path, uint16_t block, uint32_t depth,
             Bound lo, Bound hi, uint16_t& result);
  bool Follow(std::vector<Frame>& path, uint16_t child, uint16_t from,
              int entry, const char* side, uint32_t depth, Bound lo, Bound hi,
              uint16_t& result);
  void Resolved(Frame& f, uint16_t child);
  uint16_t Leave(Frame& f);
  void CheckNode(uint16_t block, const uint8_t* node, uint16_t count,
                 uint16_t first, uint16_t end, Bound lo, Bound hi);
  const uint8_t* LeakedNode(uint16_t block) const;
  bool InTree(const uint8_t* key) const;

  // A reached node that trimming drops keys from: those before `first` and
  // from `end` on.
  struct Trimmed {
    uint16_t block;
    const uint8_t* node;
    uint16_t count, first, end;
  };

  std::span<const uint8_t> file_;
  const CheckOptions options_;
  CheckResult& r_;
  Header& h_ = r_.header;
  size_t node_bytes_ = 0;
  bool root_ok_ = false;
  bool free_head_ok_ = false;
  std::vector<uint8_t> seen_;
  std::vector<Rewrite> rewrites_;
  std::vector<uint16_t> cut_out_;
  std::vector<uint16_t> leaked_;
  std::vector<const uint8_t*> tree_keys_;  // the kept keys; sorted for InTree
  std::vector<Trimmed> trimmed_;
};

bool Checker::ReadHeader() {
  const uint8_t* p = file_.data();
  auto magic_at = [&](size_t offset) {
    return file_.size() >= offset + kMagicSize &&
           std::memcmp(p + offset, kMagic, kMagicSize) == 0;
  };
  if (!magic_at(kMagicOffset) && magic_at(kWideMagicOffset)) {
    r_.reason = "wide layout, not readable by this service";
    return false;
  }
  if (file_.size() < kBlockSize) {
    r_.reason = "shorter than a header (" + std::to_string(file_.size()) +
                " bytes, a header is 256)";
    return false;
  }
  if (!magic_at(kMagicOffset)) {
    r_.reason = "not an index file (no magic text at offset 19)";
    return false;
  }
  h_.free_head = Word(p + 0);
  h_.highest = Word(p + 2);
  h_.nodes_in_use = Word(p + 4);
  h_.max_nodes = Word(p + 6);
  h_.block_size = Word(p + 8);
  h_.root = Word(p + 10);
  h_.key_length = Word(p + 12);
  h_.reserved = Word(p + 14);
  h_.keys_per_node = Word(p + 16);
  h_.duplicate_flag = p[18];

  // Geometry the node layout depends on; without it no block can be read.
  const uint16_t L = h_.key_length;
  if (h_.block_size != kBlockSize) {
    r_.reason = "unusable geometry: block size " +
                std::to_string(h_.block_size) + ", expected 256";
    return false;
  }
  if (L < 1 || L > kMaxKeyLength) {
    r_.reason = "unusable geometry: key length " + std::to_string(L) +
                " outside 1..112";
    return false;
  }
  const size_t fit = (kBlockSize - 5) / (L + kEntrySize);
  if (h_.keys_per_node < 1 || h_.keys_per_node > fit) {
    r_.reason = "unusable geometry: " + std::to_string(h_.keys_per_node) +
                " keys per node do not fit key length " + std::to_string(L) +
                " (at most " + std::to_string(fit) + ")";
    return false;
  }
  node_bytes_ = kNodeHead + h_.keys_per_node * (L + kEntrySize);
  r_.readable = true;
  return true;
}

void Checker::CheckHeader() {
  const uint16_t L = h_.key_length;
  const uint16_t expected_m = uint16_t((kBlockSize - 5) / (L + kEntrySize));
  if (h_.keys_per_node != expected_m)
    Report(Kind::kHeader, 0,
           "header: keys per node " + std::to_string(h_.keys_per_node) +
               ", expected " + std::to_string(expected_m) + " for key length " +
               std::to_string(L));
  const uint8_t f = h_.duplicate_flag;
  if (f != 'D' && f != 'd' && f != 'U' && f != 'u') {
    std::string shown =
        f >= 0x20 && f < 0x7f ? "'" + std::string(1, char(f)) + "' " : "";
    Report(Kind::kHeader, 0,
           "header: duplicate flag " + shown + "(" + std::to_string(f) +
               ") is none of D, d, U, u");
  } else if (h_.duplicates() && L <= kDuplicateSuffix) {
    Report(Kind::kHeader, 0,
           "header: key length " + std::to_string(L) +
               " leaves no key before the duplicate suffix (3..112)");
  } else if (!h_.duplicates() && L > kMaxCallerKeyLength) {
    Report(Kind::kHeader, 0,
           "header: key length " + std::to_string(L) +
               " too long for a unique-key file (1..110)");
  }
  if (h_.highest < 2)
    Report(
        Kind::kHeader, 0,
        "header: highest block " + std::to_string(h_.highest) + ", at least 2");
  root_ok_ = InRange(h_.root);
  if (!root_ok_)
    Report(Kind::kHeader, 0,
           "header: root block " + std::to_string(h_.root) + " outside " +
               Range());
  free_head_ok_ = h_.free_head == 0 || InRange(h_.free_head);
  if (!free_head_ok_)
    Report(Kind::kHeader, 0,
           "header: free chain head " + std::to_string(h_.free_head) +
               " outside " + Range());
  if (h_.nodes_in_use >= h_.max_nodes)
    Report(Kind::kHeader, 0,
           "header: nodes in use " + std::to_string(h_.nodes_in_use) +
               " not below the maximum " + std::to_string(h_.max_nodes));
  if (h_.reserved != 0)
    Report(Kind::kHeader, 0,
           "header: reserved word " + std::to_string(h_.reserved) +
               ", expected 0");
  if (!AllZero(file_.data() + kHeaderUsed, kBlockSize - kHeaderUsed))
    Report(Kind::kHeader, 0, "header: bytes after the magic text not zero");
  seen_.assign(size_t(h_.highest) + 1, kNone);
}

// A node on the path of the tree walk, with what is left to visit below it.
// The walk keeps its path in a vector, not on the call stack, so a sound tree
// of any depth (nodes are never merged: a chain of one-key nodes is sound)
// is walked whole; each block is entered once, so it ends within `highest`
// levels.
struct Checker::Frame {
  uint16_t block = 0;
  uint32_t depth = 0;
  Bound lo, hi;
  const uint8_t* keys = nullptr;
  const uint8_t* links = nullptr;
  uint16_t count = 0, first = 0, end = 0;
  // A node without keys in range stands for its one child, with its bounds.
  bool pass_through = false;
  uint16_t next = 0;  // the child index visited next, first..end
  bool done = false;
  uint16_t result = 0;  // pass-through: what its child resolved to
  Rewrite w;

  const uint8_t* key(int i, uint16_t L) const { return keys + size_t(i) * L; }
  // child(i): the left child of key i, or for i == count the last key's right.
  uint16_t child(int i) const {
    if (count == 0) return 0;
    return i < count ? Word(links + size_t(i) * kEntrySize)
                     : Word(links + size_t(count - 1) * kEntrySize + 2);
  }
};

// In order: left subtree of each key, the key, and after the last key its
// right subtree. Each subtree lies between the keys around it.
void Checker::WalkTree() {
  if (!root_ok_) return;
  const uint16_t L = h_.key_length;
  std::vector<Frame> path;
  uint16_t result = 0;
  if (!Enter(path, h_.root, 1, {}, {}, result)) return;
  bool returned = false;  // `result` holds what the last child resolved to
  while (!path.empty()) {
    Frame& f = path.back();
    if (returned) {
      Resolved(f, result);
      returned = false;
    }
    if (f.done) {
      result = Leave(f);
      path.pop_back();
      returned = true;
      continue;
    }
    // Follow may grow the path: nothing of `f` is used after it.
    const uint16_t i = f.next;
    if (f.pass_through) {
      returned = !Follow(path, f.child(i), f.block, i < f.count ? i + 1 : f.count,
                         i < f.count ? "left" : "right", f.depth + 1, f.lo, f.hi,
                         result);
    } else if (i == f.end && f.end == f.first) {
      f.w.on_file.push_back(f.child(i));
      result = 0;  // an empty root
      returned = true;
    } else if (i == f.end) {
      f.w.on_file.push_back(f.child(i));
      returned = !Follow(path, f.child(i), f.block, i, "right", f.depth + 1,
                         Bound{f.key(i - 1, L), f.block, i}, f.hi, result);
    } else {
      f.w.on_file.push_back(f.child(i));
      const Bound lo = i == f.first ? f.lo : Bound{f.key(i - 1, L), f.block, i};
      returned = !Follow(path, f.child(i), f.block, i + 1, "left", f.depth + 1,
                         lo, Bound{f.key(i, L), f.block, uint16_t(i + 1)},
                         result);
    }
  }
}

// Takes what child `f.next` resolved to; after a left subtree comes its key.
void Checker::Resolved(Frame& f, uint16_t child) {
  if (f.pass_through) {
    f.result = child;
    f.done = true;
    return;
  }
  f.w.children.push_back(child);
  const uint16_t i = f.next++;
  if (i == f.end) {
    f.done = true;
    return;
  }
  r_.counts.keys++;
  tree_keys_.push_back(f.key(i, h_.key_length));
  if (options_.collect_keys) {
    const uint8_t* k = f.key(i, h_.key_length);
    r_.keys.push_back({Word(f.links + size_t(i) * kEntrySize + 4),
                       {k, k + h_.key_length}});
  }
}

// Takes the block off the path; returns the block the parent's link should
// name: the block itself, or for a node left without keys (cut out by a
// repair) whatever its one remaining child resolves to.
uint16_t Checker::Leave(Frame& f) {
  seen_[f.block] = kTree;
  if (f.pass_through) return f.result;
  if (f.first > 0 || f.end < f.count || f.w.children != f.w.on_file)
    rewrites_.push_back(std::move(f.w));
  return f.block;
}

// Follows one child link of `from`; a null link is an empty subtree. Links
// outside 2..highest are reported by CheckNode and not followed. True when
// the child's frame was entered; otherwise `result` is the link as it stays.
bool Checker::Follow(std::vector<Frame>& path, uint16_t child, uint16_t from,
                     int entry, const char* side, uint32_t depth, Bound lo,
                     Bound hi, uint16_t& result) {
  result = child;
  if (child == 0 || !InRange(child)) return false;
  std::string where = "entry " + std::to_string(entry) + " " + side;
  if (seen_[child] == kOnPath) {
    Report(Kind::kLinkCycle, from,
           where + " child " + std::to_string(child) +
               " links back to a block on its own path");
    return false;
  }
  if (seen_[child] == kTree) {
    Report(Kind::kBlockReachedTwice, child,
           "reached a second time, from block " + std::to_string(from) + " " +
               where + " child");
    return false;
  }
  return Enter(path, child, depth, lo, hi, result);
}

// Enters `block` with the bounds its separators give it and trims it as
// the engine does: the keys at the start not above `lo` and at the end not
// below `hi` are dropped, with the children outside them. A node that
// cannot be followed is left at once (false, `result` = block); otherwise
// its frame goes on the path (true).
bool Checker::Enter(std::vector<Frame>& path, uint16_t block, uint32_t depth,
                    Bound lo, Bound hi, uint16_t& result) {
  result = block;
  seen_[block] = kOnPath;
  r_.counts.nodes++;
  r_.counts.height = std::max<uint32_t>(r_.counts.height, depth);
  const uint8_t* node = Block(block, node_bytes_);
  auto leave_at_once = [&] {
    seen_[block] = kTree;
    return false;
  };
  if (node == nullptr) {
    Report(Kind::kPastEnd, block, "tree node lies past the end of the file");
    return leave_at_once();
  }
  const uint16_t mark = Word(node);
  const uint16_t count = Word(node + 2);
  if (mark != 1) {
    Report(Kind::kNodeMark, block,
           "tree node marked " + std::to_string(mark) +
               ", expected 1 (in use); not followed");
    return leave_at_once();
  }
  if (count > h_.keys_per_node) {
    Report(Kind::kKeyCount, block,
           "key count " + std::to_string(count) + " above the maximum " +
               std::to_string(h_.keys_per_node) + "; not followed");
    return leave_at_once();
  }
  const uint16_t L = h_.key_length;
  Frame f;
  f.block = block;
  f.depth = depth;
  f.lo = lo;
  f.hi = hi;
  f.keys = node + kNodeHead;
  f.links = f.keys + size_t(h_.keys_per_node) * L;
  f.count = count;

  uint16_t first = 0, end = count;
  while (lo.key && first < end && Compare(f.key(first, L), lo.key) <= 0)
    ++first;
  while (hi.key && end > first && Compare(f.key(end - 1, L), hi.key) >= 0)
    --end;
  auto separator = [](const Bound& b) {
    return "separator key " + std::to_string(b.slot) + " of block " +
           std::to_string(b.block);
  };
  if (first > 0)
    Report(Kind::kShadowedKeys, block,
           Plural(first, "shadowed key", "shadowed keys") +
               " at the start, not above " + separator(lo));
  if (end < count)
    Report(Kind::kShadowedKeys, block,
           Plural(count - end, "shadowed key", "shadowed keys") +
               " at the end, not below " + separator(hi));
  CheckNode(block, node, count, first, end, lo, hi);
  if (first > 0 || end < count)
    trimmed_.push_back({block, node, count, first, end});
  f.first = f.next = first;
  f.end = end;
  f.w = Rewrite{block, count, first, end, {}, {}};

  if (first == end && block != h_.root) {
    // Passed through: the one child in range keeps this node's bounds.
    const uint16_t only = f.child(first);
    Report(
        Kind::kEmptyNode, block,
        std::string(count == 0 ? "node other than the root holds no keys"
                               : "no keys left between its separators") +
            (only == 0 ? "; an empty subtree"
                       : "; passed through to child " + std::to_string(only)));
    cut_out_.push_back(block);
    f.pass_through = true;
  }
  path.push_back(std::move(f));
  return true;
}

// Rules of one node that need no other block: order, links, duplicate
// suffixes, right children and the zeroed tail over all the keys on file,
// and the range over the keys `first..end-1` that trimming keeps.
void Checker::CheckNode(uint16_t block, const uint8_t* node, uint16_t count,
                        uint16_t first, uint16_t end, Bound lo, Bound hi) {
  const uint16_t L = h_.key_length;
  const uint16_t M = h_.keys_per_node;
  const uint8_t* keys = node + kNodeHead;
  const uint8_t* links = keys + size_t(M) * L;
  bool range_reported = false;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* key = keys + size_t(i) * L;
    const uint8_t* e = links + size_t(i) * kEntrySize;
    const std::string slot = "key " + std::to_string(i + 1);
    const std::string entry = "entry " + std::to_string(i + 1);
    if (i > 0 && Compare(key, key - L) <= 0)
      Report(Kind::kKeyOrder, block,
             slot + " is not above key " + std::to_string(i));
    auto outside = [&](const Bound& b, const char* relation) {
      Report(Kind::kKeyRange, block,
             slot + " is not " + relation + " separator key " +
                 std::to_string(b.slot) + " of block " +
                 std::to_string(b.block));
      range_reported = true;
    };
    const bool kept = i >= first && i < end;
    if (kept && !range_reported && lo.key && Compare(key, lo.key) <= 0)
      outside(lo, "above");
    if (kept && !range_reported && hi.key && Compare(key, hi.key) >= 0)
      outside(hi, "below");
    if (h_.duplicates() && L >= kDuplicateSuffix) {
      uint16_t suffix = Word(key + L - kDuplicateSuffix);
      uint16_t record = Word(e + 4);
      if (suffix != record)
        Report(Kind::kDuplicateSuffix, block,
               slot + " has duplicate suffix " + std::to_string(suffix) +
                   " but record " + std::to_string(record));
    }
    const uint16_t left = Word(e), right = Word(e + 2);
    if (left != 0 && !InRange(left))
      Report(Kind::kBadLink, block,
             entry + " left child " + std::to_string(left) + " outside " +
                 Range());
    if (i + 1 < count && right != 0)
      Report(
          Kind::kStrayRightChild, block,
          entry + " (not the last) has right child " + std::to_string(right));
    else if (right != 0 && !InRange(right))
      Report(Kind::kBadLink, block,
             entry + " right child " + std::to_string(right) + " outside " +
                 Range());
  }
  const size_t unused = size_t(M - count);
  if (!AllZero(keys + size_t(count) * L, unused * L))
    Report(Kind::kUnusedNotZero, block,
           "unused key slots after key " + std::to_string(count) + " not zero");
  if (!AllZero(links + size_t(count) * kEntrySize, unused * kEntrySize))
    Report(Kind::kUnusedNotZero, block,
           "unused link entries after entry " + std::to_string(count) +
               " not zero");
}

// Follows the chain from the header's head; each step lands on a new block,
// so the walk ends within `highest` steps.
void Checker::WalkFreeChain() {
  if (!free_head_ok_) return;
  uint16_t from = 0;
  for (uint16_t block = h_.free_head; block != 0;) {
    const std::string origin = from == 0 ? "header's free chain head"
                                         : "free block " + std::to_string(from);
    if (!InRange(block)) {
      Report(Kind::kFreeChain, from,
             "free chain link to block " + std::to_string(block) + " outside " +
                 Range());
      return;
    }
    if (seen_[block] == kFree) {
      Report(Kind::kFreeChain, block,
             "free chain returns here from " + origin + " (cycle)");
      return;
    }
    if (seen_[block] == kTree) {
      Report(Kind::kBlockReachedTwice, block,
             "on the free chain (from " + origin + ") and in the tree");
      return;
    }
    const uint8_t* p = Block(block, kNodeHead);
    // A block the chain names is accounted for even when it is unusable.
    seen_[block] = kFree;
    if (p == nullptr) {
      Report(Kind::kPastEnd, block, "free block lies past the end of the file");
      return;
    }
    if (Word(p) != 0) {
      Report(Kind::kFreeChain, block,
             "on the free chain but marked " + std::to_string(Word(p)) +
                 " (in use); chain not followed further");
      return;
    }
    r_.counts.free_blocks++;
    from = block;
    block = Word(p + 2);
  }
}

// Blocks in 2..highest neither reached nor free, one line a run; a run
// whose in-use word is not in the file is reported apart.
void Checker::ReportLeaks() {
  for (uint32_t b = 2; b <= h_.highest; ++b) {
    if (seen_[b] != kNone) continue;
    const bool present = Present(b, kNodeHead);
    uint32_t last = b;
    while (last + 1 <= h_.highest && seen_[last + 1] == kNone &&
           Present(last + 1, kNodeHead) == present)
      ++last;
    for (uint32_t k = b; k <= last; ++k) leaked_.push_back(uint16_t(k));
    const std::string what =
        present ? "neither in the tree nor on the free chain"
                : "past the end of the file, neither in the tree nor on the "
                  "free chain";
    r_.problems.push_back({present ? Kind::kLeakedBlock : Kind::kLeakedPastEnd,
                           Category::kLeftover, b,
                           Blocks(b, last) + ": " + what});
    b = last;
  }
  r_.counts.leaked_blocks = uint32_t(leaked_.size());
}

// A leaked block's node, when the block reads as one the engine wrote: in
// use, 1..M keys strictly ascending, in a duplicate-key file each suffix
// equal to its record. Other leaked blocks (free marks, stale or broken
// bytes) hold no keys.
const uint8_t* Checker::LeakedNode(uint16_t block) const {
  const uint8_t* node = Block(block, node_bytes_);
  if (node == nullptr || Word(node) != 1) return nullptr;
  const uint16_t L = h_.key_length, count = Word(node + 2);
  if (count < 1 || count > h_.keys_per_node) return nullptr;
  const uint8_t* keys = node + kNodeHead;
  const uint8_t* links = keys + size_t(h_.keys_per_node) * L;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* key = keys + size_t(i) * L;
    if (i > 0 && Compare(key - L, key) >= 0) return nullptr;
    if (h_.duplicates() && Word(key + L - kDuplicateSuffix) !=
                               Word(links + size_t(i) * kEntrySize + 4))
      return nullptr;
  }
  return node;
}

bool Checker::InTree(const uint8_t* key) const {
  return std::binary_search(
      tree_keys_.begin(), tree_keys_.end(), key,
      [&](const uint8_t* a, const uint8_t* b) { return Compare(a, b) < 0; });
}

// Keys outside the tree (dropped by trimming, or in blocks linked from
// nowhere) that the tree holds elsewhere are copies: leftovers. One that it
// holds nowhere else is a leftover too where a crash leaves such a key (the
// key of the interrupted request, or a copy of a key that a later request
// deleted):
// - at the end of a reached node, past its upper separator: its last key
//   alone, in a node of M keys (the node as it was before a split, which
//   gave that key to its new right node; any later write trims the node);
// - in a block linked from nowhere: up to kCrashKeysPerLeakedNode keys, in
//   a node with at most one child linked from nowhere too (a split's new
//   nodes and a new root each link the next one).
// These go to r_.stray_keys. A crash leaves only copies at the start of a
// node: its lower separator moved up there. Anywhere else such keys are
// lost from the tree: damage, one problem per block, and their keys in
// r_.lost_keys for a repair to put back; the whole subtree below a lost
// block counts as lost.
void Checker::FindLostKeys() {
  if (trimmed_.empty() && leaked_.empty()) return;
  std::vector<const uint8_t*> leaked_node(size_t(h_.highest) + 1, nullptr);
  bool any = !trimmed_.empty();
  for (uint16_t b : leaked_) {
    leaked_node[b] = LeakedNode(b);
    any = any || leaked_node[b] != nullptr;
  }
  if (!any) return;
  std::sort(
      tree_keys_.begin(), tree_keys_.end(),
      [&](const uint8_t* a, const uint8_t* b) { return Compare(a, b) < 0; });
  auto view = [&](const uint8_t* node) {
    return NodeView{node, h_.key_length, h_.keys_per_node};
  };
  // Slots from..to-1 of `n` whose keys the tree does not hold.
  auto not_in_tree = [&](const NodeView& n, uint16_t from, uint16_t to) {
    std::vector<uint16_t> slots;
    for (uint16_t i = from; i < to; ++i)
      if (!InTree(n.key(i))) slots.push_back(i);
    return slots;
  };
  std::set<std::vector<uint8_t>> listed;
  auto lose = [&](uint16_t block, const NodeView& n,
                  const std::vector<uint16_t>& slots, const std::string& what) {
    for (uint16_t i : slots)
      if (KeyEntry k = n.entry(i); listed.insert(k.key).second)
        r_.lost_keys.push_back({block, std::move(k)});
    Report(Kind::kLostKeys, block,
           Plural(slots.size(), "key", "keys") +
               " held nowhere else in the tree" + what);
  };
  struct Slots {
    uint16_t block;
    NodeView node;
    std::vector<uint16_t> slots;
  };
  std::vector<Slots> crash_like;
  // lost_below[b]: the block above b in its lost subtree (b itself for its
  // top), 0 while b is not known to be lost.
  std::vector<uint16_t> lost_below(size_t(h_.highest) + 1, 0);
  std::vector<uint16_t> unseen;  // lost blocks whose children are still to see
  // Children i of `n` in from..to that are leaked nodes are lost, below
  // `above`.
  auto lose_children = [&](const NodeView& n, uint16_t from, uint16_t to,
                           uint16_t above) {
    for (uint16_t i = from; i <= to; ++i)
      if (const uint16_t c = n.child(i);
          InRange(c) && leaked_node[c] != nullptr && lost_below[c] == 0) {
        lost_below[c] = above;
        unseen.push_back(c);
      }
  };

  for (const Trimmed& t : trimmed_) {
    const NodeView n = view(t.node);
    const std::vector<uint16_t> start = not_in_tree(n, 0, t.first);
    const std::vector<uint16_t> end = not_in_tree(n, t.end, t.count);
    if (!start.empty()) {
      lose(t.block, n, start,
           ", shadowed at the start; a crash leaves only copies there");
      if (t.first > 0) lose_children(n, 0, uint16_t(t.first - 1), t.block);
    }
    if (end.size() > 1 ||
        (end.size() == 1 && (end[0] + 1 != t.count || t.count < n.M))) {
      lose(t.block, n, end,
           ", shadowed at the end; a crash leaves at most the last key of a "
           "full node there");
      lose_children(n, uint16_t(t.end + 1), t.count, t.block);
    } else if (!end.empty()) {
      crash_like.push_back({t.block, n, end});
    }
  }

  // Children of a leaked node that are leaked nodes too.
  auto leaked_children = [&](const NodeView& n) {
    size_t count = 0;
    for (uint16_t i = 0; i <= n.count(); ++i)
      if (const uint16_t c = n.child(i);
          InRange(c) && leaked_node[c] != nullptr)
        ++count;
    return count;
  };
  for (uint16_t b : leaked_) {
    if (leaked_node[b] == nullptr || lost_below[b] != 0) continue;
    const NodeView n = view(leaked_node[b]);
    if (not_in_tree(n, 0, n.count()).size() > kCrashKeysPerLeakedNode ||
        leaked_children(n) >= 2) {
      lost_below[b] = b;
      unseen.push_back(b);
    }
  }
  // Everything leaked below a lost block is lost with it.
  while (!unseen.empty()) {
    const uint16_t top = unseen.back();
    unseen.pop_back();
    const NodeView n = view(leaked_node[top]);
    lose_children(n, 0, n.count(), top);
  }
  for (uint16_t b : leaked_) {
    if (leaked_node[b] == nullptr) continue;
    const NodeView n = view(leaked_node[b]);
    const std::vector<uint16_t> keys = not_in_tree(n, 0, n.count());
    if (keys.empty()) continue;
    if (lost_below[b] == 0)
      crash_like.push_back({b, n, keys});
    else if (lost_below[b] != b)
      lose(b, n, keys,
           ", in a block linked from nowhere, below block " +
               std::to_string(lost_below[b]));
    else if (const size_t children = leaked_children(n); children >= 2)
      lose(b, n, keys,
           ", in a block linked from nowhere, as are " +
               std::to_string(children) +
               " of its children: a subtree cut off from the tree");
    else
      lose(b, n, keys,
           ", in a block linked from nowhere; a crash leaves at most " +
               std::to_string(kCrashKeysPerLeakedNode) + " there");
  }
  for (const Slots& c : crash_like)
    for (uint16_t i : c.slots)
      if (KeyEntry k = c.node.entry(i); !listed.count(k.key))
        r_.stray_keys.push_back({c.block, std::move(k)});
}

// Nodes in use must count the reached nodes, or after a crash those plus
// the leaked blocks; every block below the highest is in use or free.
void Checker::CheckCounters() {
  const uint32_t reached = r_.counts.nodes;
  const uint32_t leaked = r_.counts.leaked_blocks;
  const std::string in_use =
      "header: nodes in use " + std::to_string(h_.nodes_in_use);
  if (h_.nodes_in_use != reached) {
    if (leaked > 0 && h_.nodes_in_use == reached + leaked)
      Report(Kind::kLeaksCounted, 0,
             in_use + " counts the " +
                 Plural(leaked, "leaked block", "leaked blocks") +
                 " besides the " + std::to_string(reached) +
                 " reachable from the root");
    else
      Report(Kind::kCounter, 0,
             in_use + ", but " + std::to_string(reached) +
                 " reachable from the root and " + std::to_string(leaked) +
                 " leaked");
  }
  const long blocks = long(h_.highest) - 1;
  const long accounted = long(h_.nodes_in_use) + long(r_.counts.free_blocks);
  if (blocks != accounted)
    Report(Kind::kCounter, 0,
           "header: highest block " + std::to_string(h_.highest) + " leaves " +
               std::to_string(blocks) + " blocks, but nodes in use " +
               std::to_string(h_.nodes_in_use) + " + free blocks " +
               std::to_string(r_.counts.free_blocks) + " = " +
               std::to_string(accounted));
}

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = uint8_t(value);
  bytes[at + 1] = uint8_t(value >> 8);
}

// Writes `w` in trimmed form over its block: word 1, the kept keys, slots
// and entries past them zero, only the last entry with a right child.
void WriteTrimmed(std::vector<uint8_t>& out, const Header& h, size_t used,
                  const Rewrite& w) {
  const size_t L = h.key_length, M = h.keys_per_node;
  const size_t at = size_t(w.block - 1) * kBlockSize;
  const std::vector<uint8_t> old(out.begin() + at, out.begin() + at + used);
  const size_t keys = kNodeHead, links = kNodeHead + M * L;
  const uint16_t n = uint16_t(w.end - w.first);
  std::fill_n(out.begin() + at, used, 0);
  PutWord(out, at, 1);
  PutWord(out, at + 2, n);
  std::copy_n(old.begin() + keys + w.first * L, n * L, out.begin() + at + keys);
  for (uint16_t i = 0; i < n; ++i) {
    const size_t e = at + links + i * kEntrySize;
    PutWord(out, e, w.children[i]);
    PutWord(out, e + 4, Word(&old[links + (w.first + i) * kEntrySize + 4]));
  }
  if (n > 0) PutWord(out, at + links + (n - 1) * kEntrySize + 2, w.children[n]);
}

// One line for a rewritten node: what trimming dropped, which links moved.
std::string Describe(const Rewrite& w) {
  std::vector<std::string> parts;
  if (w.first > 0)
    parts.push_back("dropped " +
                    Plural(w.first, "shadowed key", "shadowed keys") +
                    " at the start");
  if (w.end < w.count)
    parts.push_back("dropped " +
                    Plural(w.count - w.end, "shadowed key", "shadowed keys") +
                    " at the end");
  for (size_t i = 0; i < w.children.size(); ++i)
    if (w.children[i] != w.on_file[i])
      parts.push_back("link to block " + std::to_string(w.on_file[i]) +
                      (w.children[i] == 0 ? " cleared"
                                          : " now names block " +
                                                std::to_string(w.children[i])));
  std::string line = "block " + std::to_string(w.block) + ": rewritten";
  for (size_t i = 0; i < parts.size(); ++i)
    line += (i == 0 ? ": " : "; ") + parts[i];
  return line;
}

// The texts of the problems `take` picks, "; " between them.
template <typename Pick>
std::string ProblemList(const CheckResult& r, Pick take) {
  std::string list;
  for (const Problem& p : r.problems)
    if (take(p)) list += (list.empty() ? "" : "; ") + p.text;
  return list;
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kHeader:
      return "header";
    case Kind::kPastEnd:
      return "past-end";
    case Kind::kNodeMark:
      return "node-mark";
    case Kind::kKeyCount:
      return "key-count";
    case Kind::kKeyOrder:
      return "key-order";
    case Kind::kKeyRange:
      return "key-range";
    case Kind::kDuplicateSuffix:
      return "duplicate-suffix";
    case Kind::kBadLink:
      return "bad-link";
    case Kind::kStrayRightChild:
      return "stray-right-child";
    case Kind::kUnusedNotZero:
      return "unused-not-zero";
    case Kind::kBlockReachedTwice:
      return "reached-twice";
    case Kind::kLinkCycle:
      return "link-cycle";
    case Kind::kFreeChain:
      return "free-chain";
    case Kind::kCounter:
      return "counter";
    case Kind::kLostKeys:
      return "lost-keys";
    case Kind::kShadowedKeys:
      return "shadowed-keys";
    case Kind::kEmptyNode:
      return "empty-node";
    case Kind::kLeakedBlock:
      return "leaked-block";
    case Kind::kLeakedPastEnd:
      return "leaked-past-end";
    case Kind::kLeaksCounted:
      return "leaks-counted";
  }
  return "unknown";
}

Category CategoryOf(Kind kind) {
  switch (kind) {
    case Kind::kShadowedKeys:
    case Kind::kEmptyNode:
    case Kind::kLeakedBlock:
    case Kind::kLeakedPastEnd:
    case Kind::kLeaksCounted:
      return Category::kLeftover;
    default:
      return Category::kDamage;
  }
}

const char* CategoryName(Category category) {
  return category == Category::kLeftover ? "leftover" : "damage";
}

std::string KeyHex(std::span<const uint8_t> key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : key) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::string KeyPrintable(std::span<const uint8_t> key) {
  std::string text;
  for (uint8_t b : key) text += (b >= 0x20 && b < 0x7f) ? char(b) : '.';
  return text;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

CheckResult CheckIndex(std::span<const uint8_t> file,
                       const CheckOptions& options) {
  CheckResult result;
  Checker checker(file, options, result);
  checker.Run();
  return result;
}

std::string LostKeysSummary(const CheckResult& r) {
  if (r.lost_keys.empty()) return "";
  std::vector<uint16_t> blocks;
  for (const LostKey& k : r.lost_keys) blocks.push_back(k.block);
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  std::string runs;
  for (size_t i = 0; i < blocks.size();) {
    size_t j = i;
    while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
    runs +=
        (runs.empty() ? "" : ", ") +
        (i == j ? std::to_string(blocks[i])
                : std::to_string(blocks[i]) + ".." + std::to_string(blocks[j]));
    i = j + 1;
  }
  return Plural(r.lost_keys.size(), "key", "keys") +
         " held nowhere else in the tree, in " +
         (blocks.size() == 1 ? "block " : "blocks ") + runs;
}

RepairResult RepairIndex(std::vector<uint8_t>& file,
                         const RepairOptions& options) {
  RepairResult repair;
  CheckResult found;
  Checker checker(file, {}, found);
  if (!checker.Run()) {
    repair.reason = "unreadable: " + found.reason;
    return repair;
  }
  if (const size_t other = found.other_damage_count(); other > 0) {
    repair.reason =
        "refused: " + Plural(other, "damage problem", "damage problems") +
        ", which repair does not touch: " +
        ProblemList(found, [](const Problem& p) {
          return p.category == Category::kDamage && p.kind != Kind::kLostKeys;
        });
    if (!found.lost_keys.empty())
      repair.reason += "; a salvage would recover " + LostKeysSummary(found);
    return repair;
  }
  if (!found.lost_keys.empty() && !options.take_out_lost_keys) {
    repair.reason = "refused: " + LostKeysSummary(found) +
                    ", which this repair would not put back";
    return repair;
  }
  repair.ok = true;
  if (found.sound()) return repair;

  // Without damage every reached node is whole in the file, so rewrites
  // stay inside it; only free marks of leaked blocks may extend it.
  const Header& h = found.header;
  std::vector<uint8_t> out(file);
  for (const Rewrite& w : checker.rewrites()) {
    WriteTrimmed(out, h, checker.node_bytes(), w);
    repair.actions.push_back(Describe(w));
  }
  for (uint16_t b : checker.cut_out())
    repair.actions.push_back("block " + std::to_string(b) +
                             ": cut out (no keys in its range), put on the "
                             "free chain");
  for (const Problem& p : found.problems)
    if (p.kind == Kind::kLeakedBlock || p.kind == Kind::kLeakedPastEnd)
      repair.actions.push_back(
          p.text.substr(0, p.text.find(':')) +
          ": leaked, put on the free chain" +
          (p.kind == Kind::kLeakedPastEnd ? " (file extended)" : ""));
  for (const LostKey& k : found.stray_keys)
    repair.actions.push_back(
        "block " + std::to_string(k.block) + ": dropped key " +
        KeyText(k.entry) +
        ", which the tree holds nowhere else: an interrupted request's key, or "
        "a copy of a key deleted since");

  // The freed blocks, ascending, go in front of the chain there is.
  std::vector<uint16_t> freed = checker.cut_out();
  freed.insert(freed.end(), checker.leaked().begin(), checker.leaked().end());
  std::sort(freed.begin(), freed.end());
  for (size_t i = 0; i < freed.size(); ++i) {
    const size_t at = size_t(freed[i] - 1) * kBlockSize;
    if (out.size() < at + kNodeHead) out.resize(at + kNodeHead, 0);
    PutWord(out, at, 0);
    PutWord(out, at + 2, i + 1 < freed.size() ? freed[i + 1] : h.free_head);
  }
  const uint16_t head = freed.empty() ? h.free_head : freed.front();
  const uint16_t in_use =
      uint16_t(found.counts.nodes - checker.cut_out().size());
  PutWord(out, 0, head);
  PutWord(out, 4, in_use);
  if (head != h.free_head || in_use != h.nodes_in_use)
    repair.actions.push_back(
        "header: free chain head " + std::to_string(h.free_head) + " -> " +
        std::to_string(head) + ", nodes in use " +
        std::to_string(h.nodes_in_use) + " -> " + std::to_string(in_use));

  CheckResult after = CheckIndex(out);
  if (!after.sound()) {
    repair.ok = false;
    repair.actions.clear();
    std::string left = after.reason;
    for (const Problem& p : after.problems)
      left += (left.empty() ? "" : "; ") + p.text;
    repair.reason = "repair left problems, file not changed: " + left;
    return repair;
  }
  repair.taken_out = std::move(found.lost_keys);
  file = std::move(out);
  return repair;
}

std::vector<KeyEntry> DumpKeys(std::span<const uint8_t> file) {
  return CheckIndex(file, {.collect_keys = true}).keys;
}

namespace {

using platform::LockType;

platform::Status SetRangeLock(platform::FileSystem& fs, platform::FileHandle handle, LockType type,
                              LockRange range) {
  return fs.Lock(handle, type, range.offset, range.length);
}

std::string Duration(int ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Takes the header lock, waiting up to `wait_ms` for the request that holds
// it: attempts 50 us apart at first, then up to 5 ms apart. ETIMEDOUT when
// it stayed held; other failures with their errno.
platform::Status WaitForHeaderLock(platform::FileSystem& fs, platform::FileHandle handle,
                                   LockType type, int wait_ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (long pause_us = 50;; pause_us = std::min(pause_us * 2, 5000L)) {
    const platform::Status locked = SetRangeLock(fs, handle, type, kHeaderLock);
    if (locked.ok()) return {};
    if (locked.error() != EAGAIN)
      return platform::SystemFailure("cannot lock its header", locked.error());
    if (Clock::now() >= deadline)
      return platform::Failure{"its header lock stayed held for " + Duration(wait_ms) +
                                   " by a program's request; try again",
                               ETIMEDOUT};
    platform::SleepFor({0, pause_us * 1000});
  }
}

}  // namespace

platform::Result<LockedIndexFile> LockedIndexFile::Open(const std::string& path, FileUse use,
                                                        int wait_ms, platform::FileSystem& fs) {
  const bool replace = use == FileUse::kReplace;
  // Opened without blocking, so that a FIFO named like the file is refused
  // at once instead of waiting for a writer. An exclusive lock needs a
  // handle that writes.
  platform::OpenFlags flags{replace ? platform::FileAccess::kReadWrite : platform::FileAccess::kRead};
  flags.nonblocking = true;
  platform::Result<platform::FileHandle> opened = fs.Open(path, flags);
  if (!opened.ok())
    return platform::SystemFailure(replace ? "cannot open for writing" : "cannot open",
                                   opened.error());
  LockedIndexFile file(fs, path, use, wait_ms, *opened);
  platform::Result<platform::EntryInfo> entry = fs.StatOpen(*opened);
  if (!entry.ok() || entry->kind != platform::EntryKind::kRegular) {
    const bool fifo = entry.ok() && entry->kind == platform::EntryKind::kFifo;
    const bool dir = entry.ok() && entry->kind == platform::EntryKind::kDirectory;
    return platform::Failure{std::string("not a regular file") +
                             (fifo ? " (a FIFO)" : dir ? " (a directory)" : "")};
  }
  if (replace) {
    const platform::Status presence = SetRangeLock(fs, *opened, LockType::kExclusive, kPresenceLock);
    if (!presence.ok() && presence.error() == EAGAIN)
      return platform::Failure{
          "a program has the file open (a kelm or ixsh, on this machine or another that "
          "shares it); close it there first",
          EBUSY};
    if (!presence.ok())
      return platform::Failure{
          std::string("cannot tell whether a program has the file open: the file system refuses "
                      "its lock (") + std::strerror(presence.error()) + ")",
          ENOLCK};
    platform::Status header = WaitForHeaderLock(fs, *opened, LockType::kExclusive, wait_ms);
    if (!header.ok()) return header.failure();
  }
  return file;
}

LockedIndexFile::LockedIndexFile(LockedIndexFile&& other) noexcept
    : fs_(other.fs_),
      path_(std::move(other.path_)),
      use_(other.use_),
      wait_ms_(other.wait_ms_),
      handle_(std::exchange(other.handle_, -1)) {}

LockedIndexFile& LockedIndexFile::operator=(LockedIndexFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) (void)fs_->Close(handle_);
    fs_ = other.fs_;
    path_ = std::move(other.path_);
    use_ = other.use_;
    wait_ms_ = other.wait_ms_;
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

LockedIndexFile::~LockedIndexFile() {
  if (handle_ >= 0) (void)fs_->Close(handle_);
}

// The buffer is made ready before a copy takes the header lock, so that the
// lock is held only while the bytes are copied (about 0.7 ms per 4 MB from
// the page cache).
platform::Status LockedIndexFile::Read(std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (use_ == FileUse::kCopy) {
    platform::Status header = WaitForHeaderLock(*fs_, handle_, LockType::kShared, wait_ms_);
    // Without locks on this file system the copy is read as before.
    if (!header.ok() && header.error() == ETIMEDOUT) return header;
  }
  // Another machine's last request may have changed or grown the file since
  // this machine's client last looked.
  fs_->Revalidate(handle_);
  platform::Result<platform::EntryInfo> entry = fs_->StatOpen(handle_);
  if (!entry.ok()) {
    if (use_ == FileUse::kCopy) (void)SetRangeLock(*fs_, handle_, LockType::kUnlock, kHeaderLock);
    return platform::SystemFailure("cannot stat", entry.error());
  }
  // Room for the file and a little more.
  bytes.resize(std::min(size_t(entry->size) + kBlockSize * 16, kMaxFileBytes));
  size_t got = 0;
  platform::Status read;
  for (;;) {
    if (got == bytes.size()) {
      if (got == kMaxFileBytes) break;  // the cap
      bytes.resize(std::min(got * 2, kMaxFileBytes));
    }
    platform::Result<size_t> n = fs_->ReadAt(handle_, got, bytes.data() + got, bytes.size() - got);
    if (!n.ok()) {
      read = platform::SystemFailure("cannot read", n.error());
      break;
    }
    got += *n;
    if (got < bytes.size()) break;  // the end of the file
  }
  if (use_ == FileUse::kCopy) (void)SetRangeLock(*fs_, handle_, LockType::kUnlock, kHeaderLock);
  bytes.resize(read.ok() ? got : 0);
  return read;
}

platform::Status LockedIndexFile::Replace(std::span<const uint8_t> bytes, const char* tag) {
  using platform::SystemFailure;
  if (use_ != FileUse::kReplace) return platform::Failure{"not held for replacing", EBADF};
  platform::Result<std::string> target = fs_->RealPath(path_);
  if (!target.ok()) return SystemFailure("cannot resolve the path", target.error());
  platform::Result<platform::EntryInfo> entry = fs_->Stat(*target, /*follow_links=*/true);
  if (!entry.ok()) return SystemFailure("cannot stat", entry.error());
  if (entry->kind != platform::EntryKind::kRegular) return platform::Failure{"not a regular file"};
  platform::Result<bool> held = fs_->NameLeadsTo(*target, handle_);
  if (!held.ok() || !*held) return platform::Failure{"another file was moved to its name meanwhile"};

  platform::ReplacementFile file(*fs_, *target, platform::RandomNames(tag, /*hidden=*/true));
  if (platform::Status created = file.Create(handle_); !created.ok()) return created;
  const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (platform::Status written = file.Write(contents); !written.ok()) return written;
  if (platform::Status replaced = file.Replace(); !replaced.ok()) return replaced;
  (void)platform::SyncDirectoryOf(*fs_, *target);
  return {};
}

platform::Status ReadIndexFile(const std::string& path, std::vector<uint8_t>& bytes,
                               platform::FileSystem& fs) {
  bytes.clear();
  platform::Result<LockedIndexFile> file =
      LockedIndexFile::Open(path, FileUse::kCopy, kHeaderLockWaitMs, fs);
  if (!file.ok()) return file.status();
  return file->Read(bytes);
}

CheckResult CheckIndexFile(const std::string& path,
                           const CheckOptions& options) {
  std::vector<uint8_t> bytes;
  platform::Status read = ReadIndexFile(path, bytes);
  if (!read.ok()) {
    CheckResult result;
    result.reason = read.message();
    return result;
  }
  return CheckIndex(bytes, options);
}

}  // namespace korvan::index::check
