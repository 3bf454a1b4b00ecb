// Write key: placement, the lopsided split, root growth, and allocation that
// either succeeds for every node a split needs or changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "index/check.h"
#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

// Decoded view of block `n` of a file with geometry g; an empty node (and a
// failure) for a block that is not in the file.
Node BlockNode(Harness& h, const std::string& name, const Geometry& g, int n) {
  Node node;
  const std::vector<uint8_t>& bytes = h.bytes(name);
  if (n < 2 || bytes.size() < size_t(n - 1) * 256 + g.UsedBytes()) {
    ADD_FAILURE() << "block " << n << " is not a node of " << name;
    return node;
  }
  EXPECT_TRUE(DecodeNode(g, bytes.data() + size_t(n - 1) * 256, node));
  return node;
}

std::string KeyAt(const Node& node, const Geometry& g, int i) {
  return std::string(reinterpret_cast<const char*>(node.key(g, i)), g.key_length);
}

void ExpectSound(Harness& h, const std::string& name) {
  check::CheckResult r = check::CheckIndex(h.bytes(name));
  ASSERT_TRUE(r.readable) << r.reason;
  for (const check::Problem& p : r.problems) ADD_FAILURE() << p.text;
}

TEST(Insert, FirstSplitOfAscendingKeys) {
  Harness h;
  h.CreateOpen("a.kys", 10, 'U');
  const int m = 15;
  for (int i = 1; i <= m + 1; ++i) ASSERT_EQ(h.Write(NumKey(i, 10), i), 0);
  ASSERT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kHighestBlock), 4);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kNodesInUse), 3);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kRoot), 4);

  const Geometry g{256, 10, 15};
  Node root = BlockNode(h, "a.kys", g, 4);
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(KeyAt(root, g, 0), NumKey(m, 10));
  EXPECT_EQ(root.links[0].left, 2);
  EXPECT_EQ(root.links[0].right, 3);
  EXPECT_EQ(root.links[0].record, m);
  Node left = BlockNode(h, "a.kys", g, 2);
  ASSERT_EQ(left.count, m - 1);
  for (int i = 0; i < m - 1; ++i) {
    EXPECT_EQ(KeyAt(left, g, i), NumKey(i + 1, 10));
    EXPECT_EQ(left.links[i].record, i + 1);
  }
  Node right = BlockNode(h, "a.kys", g, 3);
  ASSERT_EQ(right.count, 1);
  EXPECT_EQ(KeyAt(right, g, 0), NumKey(m + 1, 10));
  EXPECT_EQ(h.bytes("a.kys").size(), 3 * 256 + g.UsedBytes()) << "only the used part is written";
}

TEST(Insert, FirstSplitIsTheSameWhateverTheOrder) {
  std::vector<uint8_t> reference;
  std::mt19937 rng(7);
  for (int round = 0; round < 8; ++round) {
    std::vector<int> order(16);
    std::iota(order.begin(), order.end(), 1);
    if (round == 1) std::reverse(order.begin(), order.end());
    if (round > 1) std::shuffle(order.begin(), order.end(), rng);
    Harness h;
    h.CreateOpen("a.kys", 10, 'U');
    for (int k : order) ASSERT_EQ(h.Write(NumKey(k, 10), k), 0);
    ASSERT_EQ(h.Call(kClose).error, 0);
    if (round == 0)
      reference = h.bytes("a.kys");
    else
      EXPECT_EQ(h.bytes("a.kys"), reference) << "round " << round;
  }
}

TEST(Insert, ExistingKeyEndsWith9AndChangesNothing) {
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  for (int i = 0; i < 30; ++i) ASSERT_EQ(h.Write(NumKey(i), i), 0);
  const auto before = h.bytes("a.kys");
  EXPECT_EQ(h.Write(NumKey(12), 99), kKeyExists);
  EXPECT_EQ(h.bytes("a.kys"), before);
  EXPECT_EQ(h.Call(kReadKey, NumKey(12)).record, 12);
}

TEST(Insert, LongKeysSplitOneLeftOneUpOneRight) {
  Harness h;
  h.CreateOpen("l.kys", 110, 'U');
  for (const char* k : {"b", "a", "c"}) ASSERT_EQ(h.Write(std::string(110, k[0]), k[0]), 0);
  ASSERT_EQ(h.Call(kClose).error, 0);
  const Geometry g{256, 110, 2};
  Node root = BlockNode(h, "l.kys", g, 4);
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(KeyAt(root, g, 0), std::string(110, 'b'));
  EXPECT_EQ(BlockNode(h, "l.kys", g, 2).count, 1);
  EXPECT_EQ(KeyAt(BlockNode(h, "l.kys", g, 2), g, 0), std::string(110, 'a'));
  EXPECT_EQ(KeyAt(BlockNode(h, "l.kys", g, 3), g, 0), std::string(110, 'c'));
  ExpectSound(h, "l.kys");
}

TEST(Insert, TreesGrowAtTheRootAndStaySound) {
  struct Case {
    int key_length;
    char flag;
    int keys;
    bool ascending;
  } cases[] = {{110, 'U', 300, true}, {110, 'D', 300, false}, {1, 'U', 200, true},
               {3, 'U', 1000, false}, {10, 'd', 2000, true}, {40, 'U', 1500, false}};
  for (const Case& c : cases) {
    Harness h;
    h.CreateOpen("g.kys", c.key_length, c.flag);
    std::vector<int> order(c.keys);
    std::iota(order.begin(), order.end(), 0);
    if (!c.ascending) std::shuffle(order.begin(), order.end(), std::mt19937(c.keys));
    auto key = [&](int n) {
      std::string k = NumKey(n, std::min(c.key_length, 4));
      if (c.key_length == 1) k = std::string(1, char(n + 20));
      return k;
    };
    for (int n : order) ASSERT_EQ(h.Write(key(n), n + 1), 0) << n;
    for (int n : order) ASSERT_EQ(h.Call(kReadKey, key(n)).record, n + 1) << n;
    ASSERT_EQ(h.Call(kClose).error, 0);
    ExpectSound(h, "g.kys");
    check::CheckResult r = check::CheckIndex(h.bytes("g.kys"));
    EXPECT_EQ(r.counts.keys, uint32_t(c.keys));
    EXPECT_GE(r.counts.height, 2u);
  }
}

// Sets the file's maximum number of tree nodes through its header.
void SetMaxNodes(Harness& h, const std::string& name, uint16_t max) {
  ASSERT_EQ(h.Call(kClose).error, 0);
  PutWord(&h.bytes(name)[header::kMaxNodes], max);
  ASSERT_EQ(h.Open(name), 0);
}

TEST(Insert, AllocationStopsOneBelowTheMaximum) {
  // A first split needs two nodes: in use goes from 1 to 3.
  for (auto [max, expected] : {std::pair{4, kOk}, {3, kFileFull}}) {
    Harness h;
    h.CreateOpen("a.kys", 10, 'U');
    SetMaxNodes(h, "a.kys", uint16_t(max));
    for (int i = 0; i < 15; ++i) ASSERT_EQ(h.Write(NumKey(i, 10), i + 1), 0);
    EXPECT_EQ(h.Write(NumKey(15, 10), 16), expected) << max;
  }
}

TEST(Insert, FailedAllocationLeavesFileAndHeaderAsTheyWere) {
  // 27 keys fill the root; the write of key 28 must split it (two nodes).
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  SetMaxNodes(h, "a.kys", 3);
  for (int i = 0; i < 27; ++i) ASSERT_EQ(h.Write(NumKey(i), i + 1), 0);
  const auto nodes = h.bytes("a.kys");
  EXPECT_EQ(h.Write(NumKey(27), 28), kFileFull);
  EXPECT_EQ(h.bytes("a.kys"), nodes);
  ASSERT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kHighestBlock), 2);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kNodesInUse), 1);
  ExpectSound(h, "a.kys");
}

TEST(Insert, SecondLevelAllocationFailureChangesNoBlock) {
  // Fill a two-level tree until the root is full, then make only one more
  // node available: the next leaf split would need three.
  Harness h;
  h.CreateOpen("a.kys", 40, 'U');  // 5 keys per node
  int n = 0;
  while (true) {
    ASSERT_EQ(h.Write(NumKey(n, 4), n + 1), 0);
    ++n;
    ASSERT_EQ(h.Call(kClose).error, 0);
    ASSERT_EQ(h.Open("a.kys"), 0);
    const Geometry g{256, 40, 5};
    Node root = BlockNode(h, "a.kys", g, h.HeaderWord("a.kys", header::kRoot));
    // (A root that is still the only node has no right child to look at.)
    if (root.count == 5 && root.links[4].right != 0 &&
        BlockNode(h, "a.kys", g, root.links[4].right).count == 5)
      break;
  }
  const uint16_t in_use = h.HeaderWord("a.kys", header::kNodesInUse);
  SetMaxNodes(h, "a.kys", uint16_t(in_use + 2));
  const auto before = h.bytes("a.kys");
  EXPECT_EQ(h.Write(NumKey(n, 4), n + 1), kFileFull);
  EXPECT_EQ(h.bytes("a.kys"), before);
  ASSERT_EQ(h.Call(kClose).error, 0);
  ExpectSound(h, "a.kys");
}

TEST(Insert, CorruptFreeChainEndsWith7AndChangesNothing) {
  for (int damage : {0, 1}) {
    Harness h;
    h.CreateOpen("a.kys", 3, 'U');
    for (int i = 0; i < 27; ++i) ASSERT_EQ(h.Write(NumKey(i), i + 1), 0);
    ASSERT_EQ(h.Call(kClose).error, 0);
    auto& f = h.bytes("a.kys");
    if (damage == 0) {
      PutWord(&f[header::kFreeHead], 1);
    } else {
      // The free head names the root, which is marked in use.
      PutWord(&f[header::kFreeHead], 2);
    }
    const auto before = f;
    ASSERT_EQ(h.Open("a.kys"), 0);
    EXPECT_EQ(h.Write(NumKey(27), 28), kCorruptFreeChain) << damage;
    ASSERT_EQ(h.Call(kClose).error, 0);
    EXPECT_EQ(h.bytes("a.kys"), before) << damage;
  }
}

TEST(Insert, ReleasedBlockIsReusedBeforeTheFileGrows) {
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  for (int i = 0; i < 28; ++i) ASSERT_EQ(h.Write(NumKey(i * 2), i + 1), 0);
  ASSERT_EQ(h.Erase(NumKey(54)), 0);  // block 3's only key: block 3 is released
  ASSERT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kFreeHead), 3);
  ASSERT_EQ(h.Open("a.kys"), 0);
  // Fill the left leaf (26 keys) to split it: the new right node is block 3.
  ASSERT_EQ(h.Write(NumKey(1), 100), 0);
  ASSERT_EQ(h.Write(NumKey(3), 101), 0);
  ASSERT_EQ(h.Call(kClose).error, 0);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kFreeHead), 0);
  EXPECT_EQ(h.HeaderWord("a.kys", header::kHighestBlock), 4);
  ExpectSound(h, "a.kys");
}

// A disk that is full: every write that would extend the file fails (26);
// writes inside it still succeed.
void FillDiskAt(Harness& h, size_t capacity) {
  h.faults().set_fault_hook([capacity](const FileCall& call) {
    return call.op == FileOp::kWrite && call.offset + call.length > capacity ? ENOSPC : 0;
  });
}

// Write keys that fail with 26 because the disk is full take no block: the
// header, copy and file, stays consistent with the blocks in use, whether
// the nodes would come off the free chain or extend the file, in both modes.
TEST(Insert, FailedWritesOnAFullDiskLeakNoBlock) {
  for (bool multi_user : {false, true}) {
    for (bool with_free_blocks : {false, true}) {
      SCOPED_TRACE(std::string(multi_user ? "multi-user" : "single-user") +
                   (with_free_blocks ? ", free blocks" : ""));
      Harness h({.channels = 15, .multi_user = multi_user});
      h.CreateOpen("a.kys", 10, 'U');
      for (int i = 0; i < 300; ++i) ASSERT_EQ(h.Write(NumKey(i * 7 % 300, 10), i + 1), 0);
      if (with_free_blocks) {  // empties (and releases) a few leaves
        for (int i = 200; i < 300; ++i) ASSERT_EQ(h.Erase(NumKey(i, 10)), 0);
      }
      ASSERT_EQ(h.Call(kClose).error, 0);
      const uint16_t highest = h.HeaderWord("a.kys", header::kHighestBlock);
      FillDiskAt(h, h.bytes("a.kys").size());
      ASSERT_EQ(h.Open("a.kys"), 0);
      std::vector<int> written;
      int failed = 0;
      for (int i = 1000; i < 2000; ++i) {
        const int e = h.Write(NumKey(i, 10), i);
        ASSERT_TRUE(e == kOk || e == kWriteFailed) << e;
        if (e == kOk) written.push_back(i);
        failed += e == kWriteFailed;
      }
      EXPECT_GT(failed, 700);
      for (int i : written) EXPECT_EQ(h.Call(kReadKey, NumKey(i, 10)).record, i);
      ASSERT_EQ(h.Call(kClose).error, 0);
      EXPECT_EQ(h.HeaderWord("a.kys", header::kHighestBlock), highest);
      check::CheckResult r = check::CheckIndex(h.bytes("a.kys"));
      for (const check::Problem& p : r.problems) ADD_FAILURE() << p.text;
      EXPECT_EQ(r.counts.keys, (with_free_blocks ? 200u : 300u) + written.size());
    }
  }
}

}  // namespace
}  // namespace korvan::index::testing
