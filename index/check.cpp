#include "index/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
constexpr int kMaxDepth = 64;
// The last block an index file can use ends here (block numbers are words).
constexpr size_t kMaxFileBytes = size_t{65535} * kBlockSize;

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

// State of one check: the file, its geometry and what the walks have seen.
class Checker {
 public:
  Checker(std::span<const uint8_t> file, const CheckOptions& options,
          CheckResult& result)
      : file_(file), options_(options), r_(result) {}

  // Fills `r_`; returns false (with r_.reason) when the file is unreadable.
  bool ReadHeader();
  void CheckHeader();
  void WalkTree();
  void WalkFreeChain();
  void CheckCounters();
  void ReportLeaks();

 private:
  enum Seen : uint8_t { kNone, kOnPath, kTree, kFree };

  void Report(Kind kind, uint32_t block, const std::string& what) {
    r_.problems.push_back({kind, block, Line(block, what)});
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

  void Visit(uint16_t block, int depth, Bound lo, Bound hi);
  void Child(uint16_t child, uint16_t from, int entry, const char* side,
             int depth, Bound lo, Bound hi);
  void CheckNode(uint16_t block, const uint8_t* node, uint16_t count, Bound lo,
                 Bound hi);

  std::span<const uint8_t> file_;
  const CheckOptions& options_;
  CheckResult& r_;
  Header& h_ = r_.header;
  size_t node_bytes_ = 0;
  bool root_ok_ = false;
  bool free_head_ok_ = false;
  std::vector<uint8_t> seen_;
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
  if (h_.highest >= 2) {
    size_t need = size_t(h_.highest - 1) * kBlockSize + node_bytes_;
    if (file_.size() < need)
      Report(Kind::kFileLength, 0,
             "file is " + std::to_string(file_.size()) +
                 " bytes, highest block " + std::to_string(h_.highest) +
                 " needs at least " + std::to_string(need));
  }
  seen_.assign(size_t(h_.highest) + 1, kNone);
}

void Checker::WalkTree() {
  if (root_ok_) Visit(h_.root, 1, {}, {});
}

// Follows one child link of `from`; a null link is an empty subtree.
void Checker::Child(uint16_t child, uint16_t from, int entry, const char* side,
                    int depth, Bound lo, Bound hi) {
  if (child == 0) return;
  std::string where = "entry " + std::to_string(entry) + " " + side;
  if (!InRange(child)) {
    Report(Kind::kBadLink, from,
           where + " child " + std::to_string(child) + " outside " + Range());
    return;
  }
  if (seen_[child] == kOnPath) {
    Report(Kind::kLinkCycle, from,
           where + " child " + std::to_string(child) +
               " links back to a block on its own path");
    return;
  }
  if (seen_[child] == kTree) {
    Report(Kind::kBlockReachedTwice, child,
           "reached a second time, from block " + std::to_string(from) + " " +
               where + " child");
    return;
  }
  if (depth > kMaxDepth) {
    Report(Kind::kTooDeep, from,
           where + " child " + std::to_string(child) + " lies deeper than " +
               std::to_string(kMaxDepth) + " levels; not followed");
    return;
  }
  Visit(child, depth, lo, hi);
}

void Checker::Visit(uint16_t block, int depth, Bound lo, Bound hi) {
  seen_[block] = kOnPath;
  r_.counts.nodes++;
  r_.counts.height = std::max<uint32_t>(r_.counts.height, depth);
  const uint8_t* node = Block(block, node_bytes_);
  if (node == nullptr) {
    Report(Kind::kPastEnd, block, "tree node lies past the end of the file");
    seen_[block] = kTree;
    return;
  }
  const uint16_t mark = Word(node);
  const uint16_t count = Word(node + 2);
  if (mark != 1) {
    Report(Kind::kNodeMark, block,
           "tree node marked " + std::to_string(mark) +
               ", expected 1 (in use); not followed");
  } else if (count > h_.keys_per_node) {
    Report(Kind::kKeyCount, block,
           "key count " + std::to_string(count) + " above the maximum " +
               std::to_string(h_.keys_per_node) + "; not followed");
  } else {
    if (count == 0 && block != h_.root)
      Report(Kind::kKeyCount, block, "node other than the root holds no keys");
    CheckNode(block, node, count, lo, hi);
    // In order: left subtree of each key, the key, and after the last key
    // its right subtree. Each subtree lies between the keys around it.
    const uint16_t L = h_.key_length;
    const uint8_t* keys = node + kNodeHead;
    const uint8_t* links = keys + size_t(h_.keys_per_node) * L;
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t* e = links + size_t(i) * kEntrySize;
      Bound left_lo = i == 0 ? lo : Bound{keys + size_t(i - 1) * L, block, i};
      Bound here{keys + size_t(i) * L, block, uint16_t(i + 1)};
      Child(Word(e), block, i + 1, "left", depth + 1, left_lo, here);
      r_.counts.keys++;
      if (options_.collect_keys)
        r_.keys.push_back({Word(e + 4), {here.key, here.key + L}});
      if (i + 1 == count)
        Child(Word(e + 2), block, i + 1, "right", depth + 1, here, hi);
    }
  }
  seen_[block] = kTree;
}

// Rules of one node that need no other block: order, bounds, duplicate
// suffixes, right children and the zeroed tail.
void Checker::CheckNode(uint16_t block, const uint8_t* node, uint16_t count,
                        Bound lo, Bound hi) {
  const uint16_t L = h_.key_length;
  const uint16_t M = h_.keys_per_node;
  const uint8_t* keys = node + kNodeHead;
  const uint8_t* links = keys + size_t(M) * L;
  bool range_reported = false;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* key = keys + size_t(i) * L;
    const uint8_t* e = links + size_t(i) * kEntrySize;
    const std::string slot = "key " + std::to_string(i + 1);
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
    if (!range_reported && lo.key && Compare(key, lo.key) <= 0)
      outside(lo, "above");
    if (!range_reported && hi.key && Compare(key, hi.key) >= 0)
      outside(hi, "below");
    if (h_.duplicates() && L >= kDuplicateSuffix) {
      uint16_t suffix = Word(key + L - kDuplicateSuffix);
      uint16_t record = Word(e + 4);
      if (suffix != record)
        Report(Kind::kDuplicateSuffix, block,
               slot + " has duplicate suffix " + std::to_string(suffix) +
                   " but record " + std::to_string(record));
    }
    if (i + 1 < count && Word(e + 2) != 0)
      Report(Kind::kStrayRightChild, block,
             "entry " + std::to_string(i + 1) +
                 " (not the last) has right child " +
                 std::to_string(Word(e + 2)));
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

void Checker::CheckCounters() {
  if (h_.nodes_in_use != r_.counts.nodes)
    Report(Kind::kCounter, 0,
           "header: nodes in use " + std::to_string(h_.nodes_in_use) +
               ", but " + std::to_string(r_.counts.nodes) +
               " reachable from the root");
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

// Blocks present in the file but neither reached nor free, one line a run.
void Checker::ReportLeaks() {
  const uint32_t present = uint32_t(std::min<size_t>(
      h_.highest, (file_.size() + kBlockSize - 1) / kBlockSize));
  for (uint32_t b = 2; b <= present; ++b) {
    if (seen_[b] != kNone) continue;
    uint32_t end = b;
    while (end + 1 <= present && seen_[end + 1] == kNone) ++end;
    const std::string what = "neither in the tree nor on the free chain";
    if (end == b)
      Report(Kind::kLeakedBlock, b, what);
    else
      r_.problems.push_back({Kind::kLeakedBlock, b,
                             "blocks " + std::to_string(b) + ".." +
                                 std::to_string(end) + ": " + what});
    b = end;
  }
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kHeader:
      return "header";
    case Kind::kFileLength:
      return "file-length";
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
    case Kind::kTooDeep:
      return "too-deep";
    case Kind::kFreeChain:
      return "free-chain";
    case Kind::kCounter:
      return "counter";
    case Kind::kLeakedBlock:
      return "leaked-block";
  }
  return "unknown";
}

CheckResult CheckIndex(std::span<const uint8_t> file,
                       const CheckOptions& options) {
  CheckResult result;
  Checker checker(file, options, result);
  if (!checker.ReadHeader()) return result;
  checker.CheckHeader();
  checker.WalkTree();
  checker.WalkFreeChain();
  checker.CheckCounters();
  checker.ReportLeaks();
  return result;
}

std::vector<KeyEntry> DumpKeys(std::span<const uint8_t> file) {
  return CheckIndex(file, {.collect_keys = true}).keys;
}

std::string ReadIndexFile(const std::string& path,
                          std::vector<uint8_t>& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open: " + std::string(std::strerror(errno));
  // Reads in chunks so that pipes and devices work too; stops at the cap.
  std::string error;
  uint8_t chunk[65536];
  while (bytes.size() < kMaxFileBytes) {
    ssize_t n =
        ::read(fd, chunk, std::min(sizeof chunk, kMaxFileBytes - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read: " + std::string(std::strerror(errno));
      bytes.clear();
      break;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return error;
}

CheckResult CheckIndexFile(const std::string& path,
                           const CheckOptions& options) {
  std::vector<uint8_t> bytes;
  std::string error = ReadIndexFile(path, bytes);
  if (!error.empty()) {
    CheckResult result;
    result.reason = error;
    return result;
  }
  return CheckIndex(bytes, options);
}

}  // namespace korvan::index::check
