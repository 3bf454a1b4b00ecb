#include "index/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace korvan::index::check {
namespace {

constexpr size_t kBlock = 256;
constexpr char kMagic[] = "QUELLARD LIMITED INDEX FILE";

// Lays out index files byte by byte: a header as at creation and whole
// 256-byte blocks, which the tests then damage.
class Builder {
 public:
  struct Key {
    std::string text;  // caller key; zero-padded, plus the suffix in dup files
    uint16_t record;
    uint16_t left = 0;
  };

  // `key_length` is the internal length L; the flag decides duplicates.
  Builder(uint16_t key_length, char flag)
      : L(key_length),
        M(uint16_t(251 / (key_length + 6))),
        dup(flag == 'D' || flag == 'd'),
        bytes(2 * kBlock, 0) {
    SetWord(1, 2, 2);      // highest
    SetWord(1, 4, 1);      // nodes in use
    SetWord(1, 6, 64000);  // maximum nodes
    SetWord(1, 8, 256);    // block size
    SetWord(1, 10, 2);     // root
    SetWord(1, 12, L);
    SetWord(1, 16, M);
    bytes[18] = uint8_t(flag);
    std::memcpy(&bytes[19], kMagic, sizeof(kMagic) - 1);
    SetWord(2, 0, 1);  // empty root in use
  }

  void SetWord(uint16_t block, size_t offset, uint16_t value) {
    Grow(block);
    bytes[Offset(block) + offset] = uint8_t(value);
    bytes[Offset(block) + offset + 1] = uint8_t(value >> 8);
  }
  size_t Offset(uint16_t block) const { return size_t(block - 1) * kBlock; }
  size_t KeyAt(uint16_t block, int slot) const {  // slot from 1
    return Offset(block) + 4 + size_t(slot - 1) * L;
  }
  size_t EntryAt(uint16_t block, int slot) const {
    return Offset(block) + 4 + size_t(M) * L + size_t(slot - 1) * 6;
  }
  size_t NodeBytes() const { return 4 + size_t(M) * (L + 6); }

  // Writes a whole node; `right` is the last key's right child.
  void Node(uint16_t block, const std::vector<Key>& keys, uint16_t right = 0) {
    Grow(block);
    std::fill_n(bytes.begin() + Offset(block), kBlock, 0);
    SetWord(block, 0, 1);
    SetWord(block, 2, uint16_t(keys.size()));
    for (size_t i = 0; i < keys.size(); ++i) SetKey(block, int(i + 1), keys[i]);
    if (!keys.empty())
      SetWord(block, EntryAt(block, int(keys.size())) + 2 - Offset(block),
              right);
  }
  void SetKey(uint16_t block, int slot, const Key& key) {
    size_t at = KeyAt(block, slot);
    std::fill_n(bytes.begin() + at, L, 0);
    std::memcpy(&bytes[at], key.text.data(),
                std::min<size_t>(key.text.size(), L));
    if (dup) {
      bytes[at + L - 2] = uint8_t(key.record);
      bytes[at + L - 1] = uint8_t(key.record >> 8);
    }
    size_t e = EntryAt(block, slot) - Offset(block);
    SetWord(block, e, key.left);
    SetWord(block, e + 4, key.record);
  }
  void Free(uint16_t block, uint16_t next) {
    Grow(block);
    std::fill_n(bytes.begin() + Offset(block), kBlock, 0xee);  // stale bytes
    SetWord(block, 0, 0);
    SetWord(block, 2, next);
  }
  void Counters(uint16_t highest, uint16_t in_use, uint16_t free_head) {
    SetWord(1, 2, highest);
    SetWord(1, 4, in_use);
    SetWord(1, 0, free_head);
  }

  const uint16_t L, M;
  const bool dup;
  std::vector<uint8_t> bytes;

 private:
  void Grow(uint16_t block) {
    if (bytes.size() < size_t(block) * kBlock)
      bytes.resize(size_t(block) * kBlock, 0);
  }
};

// Root 2 ["m"] over 3 ["c","f"] and 4 ["p","t"]; free chain 6 -> 5.
Builder SoundTree(uint16_t key_length = 10, char flag = 'U') {
  Builder b(key_length, flag);
  b.Node(2, {{"m", 12, 3}}, 4);
  b.Node(3, {{"c", 10}, {"f", 11}});
  b.Node(4, {{"p", 13}, {"t", 14}});
  b.Free(5, 0);
  b.Free(6, 5);
  b.Counters(6, 3, 6);
  return b;
}

std::string Describe(const CheckResult& r) {
  std::string s = r.readable ? "" : "unreadable: " + r.reason + "\n";
  for (const Problem& p : r.problems)
    s += std::string(CategoryName(p.category)) + " " + KindName(p.kind) +
         " | " + p.text + "\n";
  return s;
}

// The first byte and record of each key of the trimmed tree: "c10 f11 ".
std::string Keys(const std::vector<uint8_t>& file) {
  std::string s;
  for (const KeyEntry& k : CheckIndex(file, {.collect_keys = true}).keys)
    s += char(k.key[0]) + std::to_string(k.record) + " ";
  return s;
}

bool Has(const CheckResult& r, Kind kind, uint32_t block) {
  for (const Problem& p : r.problems)
    if (p.kind == kind && p.block == block) return true;
  return false;
}

TEST(CheckTest, NewFilesAreSound) {
  struct Case {
    uint16_t key_length;
    char flag;
    uint16_t keys_per_node;
  };
  for (Case c : {Case{10, 'U', 15}, Case{112, 'D', 2}, Case{1, 'U', 35},
                 Case{3, 'd', 27}}) {
    SCOPED_TRACE(std::to_string(c.key_length) + c.flag);
    Builder b(c.key_length, c.flag);
    ASSERT_EQ(b.bytes.size(), 512u);
    CheckResult r = CheckIndex(b.bytes);
    EXPECT_TRUE(r.sound()) << Describe(r);
    EXPECT_EQ(r.header.keys_per_node, c.keys_per_node);
    EXPECT_EQ(r.header.duplicates(), c.flag == 'D' || c.flag == 'd');
    EXPECT_EQ(r.counts.keys, 0u);
    EXPECT_EQ(r.counts.nodes, 1u);
    EXPECT_EQ(r.counts.free_blocks, 0u);
    EXPECT_EQ(r.counts.height, 1u);
  }
}

TEST(CheckTest, ThreeNodeTreesAreSound) {
  for (auto [key_length, flag] : {std::pair{10, 'U'}, std::pair{112, 'D'}}) {
    SCOPED_TRACE(flag);
    Builder b = SoundTree(uint16_t(key_length), flag);
    CheckResult r = CheckIndex(b.bytes, {.collect_keys = true});
    EXPECT_TRUE(r.sound()) << Describe(r);
    EXPECT_EQ(r.counts.keys, 5u);
    EXPECT_EQ(r.counts.nodes, 3u);
    EXPECT_EQ(r.counts.free_blocks, 2u);
    EXPECT_EQ(r.counts.height, 2u);
    std::string order;
    for (const KeyEntry& k : r.keys) {
      ASSERT_EQ(k.key.size(), b.L);
      order += char(k.key[0]) + std::to_string(k.record) + " ";
    }
    EXPECT_EQ(order, "c10 f11 m12 p13 t14 ");
  }
}

// The last block need only hold a node's used bytes; one byte less is short.
TEST(CheckTest, FileMayEndAfterTheLastNodesBytes) {
  Builder b(10, 'U');
  b.Node(2, {{"a", 1}});
  b.Node(3, {{"b", 2}});
  b.SetWord(2, b.EntryAt(2, 1) + 2 - b.Offset(2), 3);
  b.Counters(3, 2, 0);
  b.bytes.resize(2 * kBlock + b.NodeBytes());
  EXPECT_TRUE(CheckIndex(b.bytes).sound()) << Describe(CheckIndex(b.bytes));
  b.bytes.pop_back();
  CheckResult r = CheckIndex(b.bytes);
  EXPECT_TRUE(Has(r, Kind::kPastEnd, 3)) << Describe(r);
  EXPECT_TRUE(r.damaged());
}

TEST(CheckTest, UnreadableFiles) {
  struct Case {
    const char* name;
    std::function<void(Builder&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"bad magic", [](Builder& b) { b.bytes[30] = 'X'; }, "magic"},
      {"wide layout",
       [](Builder& b) {
         std::fill_n(b.bytes.begin(), 64, 0);
         std::memcpy(&b.bytes[27], kMagic, sizeof(kMagic) - 1);
       },
       "wide layout"},
      {"shorter than a header", [](Builder& b) { b.bytes.resize(255); },
       "shorter than a header"},
      {"empty", [](Builder& b) { b.bytes.clear(); }, "shorter than a header"},
      {"block size", [](Builder& b) { b.SetWord(1, 8, 512); }, "block size"},
      {"key length 0", [](Builder& b) { b.SetWord(1, 12, 0); }, "key length"},
      {"key length 113", [](Builder& b) { b.SetWord(1, 12, 113); },
       "key length"},
      {"no keys per node", [](Builder& b) { b.SetWord(1, 16, 0); },
       "keys per node"},
      {"nodes overflow a block", [](Builder& b) { b.SetWord(1, 16, 16); },
       "keys per node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b = SoundTree();
    c.damage(b);
    CheckResult r = CheckIndex(b.bytes);
    EXPECT_FALSE(r.readable);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_TRUE(r.problems.empty());
  }
}

// Each case is damage: reported under its kind, and repair refuses the file
// without changing a byte.
TEST(CheckTest, DamageIsReportedAndNotRepaired) {
  struct Case {
    const char* name;
    std::function<void(Builder&)> damage;
    Kind kind;
    uint32_t block;
  };
  auto word = [](uint16_t block, size_t offset, uint16_t v) {
    return [=](Builder& b) { b.SetWord(block, offset, v); };
  };
  // Offsets in a node of the L=10 tree (M=15): entries start at 4 + 150.
  auto entry = [](int slot, int field) {
    return size_t(154 + (slot - 1) * 6 + field * 2);
  };
  const Case cases[] = {
      // Header.
      {"reserved word", word(1, 14, 7), Kind::kHeader, 0},
      {"root beyond highest", word(1, 10, 9), Kind::kHeader, 0},
      {"free head beyond highest", word(1, 0, 1), Kind::kHeader, 0},
      {"duplicate flag", [](Builder& b) { b.bytes[18] = 'X'; }, Kind::kHeader,
       0},
      {"nodes in use at the maximum", word(1, 6, 3), Kind::kHeader, 0},
      {"header tail", [](Builder& b) { b.bytes[200] = 1; }, Kind::kHeader, 0},
      // Nodes.
      {"count above M", word(3, 2, 16), Kind::kKeyCount, 3},
      {"count 0 over keys on file", word(4, 2, 0), Kind::kUnusedNotZero, 4},
      {"node marked free", word(4, 0, 0), Kind::kNodeMark, 4},
      {"keys out of order inside the range",
       [](Builder& b) {
         b.SetKey(3, 1, {"f", 10});
         b.SetKey(3, 2, {"c", 11});
       },
       Kind::kKeyOrder, 3},
      {"equal keys in a node",
       [](Builder& b) {
         b.SetKey(4, 2, {"p", 14});
       },
       Kind::kKeyOrder, 4},
      {"keys out of order beyond the range",
       [](Builder& b) {
         b.Node(3, {{"c", 10}, {"f", 11}, {"x", 15}, {"p", 16}});
       },
       Kind::kKeyOrder, 3},
      {"kept key outside the range",
       [](Builder& b) {
         b.SetKey(3, 1, {"x", 10});
       },
       Kind::kKeyRange, 3},
      {"unused key slot", [](Builder& b) { b.bytes[b.KeyAt(3, 3) + 9] = 1; },
       Kind::kUnusedNotZero, 3},
      {"unused link entry", word(3, entry(4, 2), 5), Kind::kUnusedNotZero, 3},
      {"right child of a non-last entry", word(3, entry(1, 1), 4),
       Kind::kStrayRightChild, 3},
      // Links.
      {"child beyond highest", word(2, entry(1, 0), 7), Kind::kBadLink, 2},
      {"child is the header", word(2, entry(1, 1), 1), Kind::kBadLink, 2},
      {"bad child of a shadowed key",
       [](Builder& b) {
         b.Node(3, {{"c", 10}, {"x", 11, 9}});
       },
       Kind::kBadLink, 3},
      {"child links back to the root", word(3, entry(1, 0), 2),
       Kind::kLinkCycle, 3},
      {"block reached twice", word(2, entry(1, 1), 3), Kind::kBlockReachedTwice,
       3},
      {"tree block on the free chain", word(6, 2, 4), Kind::kBlockReachedTwice,
       4},
      // Free chain and counters.
      {"free chain cycle", word(5, 2, 6), Kind::kFreeChain, 6},
      {"free block marked in use", word(5, 0, 1), Kind::kFreeChain, 5},
      {"free link beyond highest", word(5, 2, 9), Kind::kFreeChain, 5},
      {"nodes in use too high", word(1, 4, 4), Kind::kCounter, 0},
      {"nodes in use too low", word(1, 4, 2), Kind::kCounter, 0},
      {"leak not counted in use", word(6, 2, 0), Kind::kCounter, 0},
      {"highest beyond the file, not counted", word(1, 2, 7), Kind::kCounter,
       0},
      {"free block past the end",
       [](Builder& b) { b.bytes.resize(5 * kBlock + 2); }, Kind::kPastEnd, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b = SoundTree();
    c.damage(b);
    CheckResult r = CheckIndex(b.bytes);
    ASSERT_TRUE(r.readable) << r.reason;
    EXPECT_TRUE(Has(r, c.kind, c.block)) << Describe(r);
    EXPECT_EQ(CategoryOf(c.kind), Category::kDamage);
    EXPECT_TRUE(r.damaged());
    const std::vector<uint8_t> before = b.bytes;
    RepairResult repair = RepairIndex(b.bytes);
    EXPECT_FALSE(repair.ok);
    EXPECT_NE(repair.reason.find("refused"), std::string::npos)
        << repair.reason;
    EXPECT_TRUE(b.bytes == before);
  }
}

// Crash leftovers: each file holds only leftovers, its trimmed tree holds
// `keys`, and repair leaves a sound file with exactly those keys in which
// every node holds only keys inside its range.
struct LeftoverCase {
  const char* name;
  std::function<Builder()> build;
  std::vector<std::pair<Kind, uint32_t>> found;
  std::string keys;
};

void ExpectRepaired(const LeftoverCase& c) {
  SCOPED_TRACE(c.name);
  Builder b = c.build();
  CheckResult r = CheckIndex(b.bytes);
  ASSERT_TRUE(r.readable) << r.reason;
  EXPECT_FALSE(r.damaged()) << Describe(r);
  EXPECT_EQ(r.leftover_count(), r.problems.size());
  for (auto [kind, block] : c.found) {
    EXPECT_EQ(CategoryOf(kind), Category::kLeftover);
    EXPECT_TRUE(Has(r, kind, block)) << KindName(kind) << " " << block << "\n"
                                     << Describe(r);
  }
  EXPECT_EQ(Keys(b.bytes), c.keys);
  EXPECT_EQ(r.counts.keys,
            size_t(std::count(c.keys.begin(), c.keys.end(), ' ')));

  RepairResult repair = RepairIndex(b.bytes);
  ASSERT_TRUE(repair.ok) << repair.reason;
  EXPECT_TRUE(repair.changed());
  CheckResult after = CheckIndex(b.bytes);
  EXPECT_TRUE(after.sound()) << Describe(after);
  EXPECT_EQ(Keys(b.bytes), c.keys);
  EXPECT_EQ(after.counts.keys, r.counts.keys);
  EXPECT_EQ(after.header.nodes_in_use, after.counts.nodes);
  // A sound file needs nothing.
  RepairResult again = RepairIndex(b.bytes);
  EXPECT_TRUE(again.ok && !again.changed());
}

// Root 2 ["f","m"] over 3, 5 and 4, as a split of 3 left it before 3 was
// rewritten: 3 still holds its old keys, "f" and "h" at or above its upper
// bound "f"; "h" also went to the new right node 5.
Builder SplitCrash() {
  Builder b(50, 'U');  // M = 4
  b.Node(2, {{"f", 3, 3}, {"m", 12, 5}}, 4);
  b.Node(3, {{"b", 1}, {"d", 2}, {"f", 3}, {"h", 4}});
  b.Node(4, {{"p", 13}, {"t", 14}});
  b.Node(5, {{"h", 4}});
  b.Counters(5, 4, 0);
  return b;
}

TEST(CheckTest, ShadowedKeysAreLeftoversThatRepairDrops) {
  const LeftoverCase cases[] = {
      {"split crash: old keys at the end of the left node",
       SplitCrash,
       {{Kind::kShadowedKeys, 3}},
       "b1 d2 f3 h4 m12 p13 t14 "},
      {"inner key replaced by its predecessor, leaf still ends with it",
       [] {
         Builder b = SoundTree();
         b.SetKey(2, 1, {"f", 11, 3});
         return b;
       },
       {{Kind::kShadowedKeys, 3}},
       "c10 f11 p13 t14 "},
      {"inner key replaced by its successor, leaf still starts with it",
       [] {
         Builder b = SoundTree();
         b.SetKey(2, 1, {"p", 13, 3});
         return b;
       },
       {{Kind::kShadowedKeys, 4}},
       "c10 f11 p13 t14 "},
      {"shadowed keys at both ends of one node",
       [] {
         Builder b = SoundTree();
         b.Node(2, {{"c", 10, 0}, {"m", 12, 3}}, 4);
         b.Node(3, {{"c", 10}, {"f", 11}, {"m", 12}, {"p", 13}});
         return b;
       },
       {{Kind::kShadowedKeys, 3}},
       "c10 f11 m12 p13 t14 "},
  };
  for (const LeftoverCase& c : cases) ExpectRepaired(c);

  // The split crash's left node keeps its first two keys, written as the
  // engine writes a node with two keys.
  Builder b = SplitCrash();
  ASSERT_TRUE(RepairIndex(b.bytes).ok);
  Builder want(50, 'U');
  want.Node(3, {{"b", 1}, {"d", 2}});
  EXPECT_TRUE(std::equal(want.bytes.begin() + 2 * kBlock,
                         want.bytes.begin() + 2 * kBlock + b.NodeBytes(),
                         b.bytes.begin() + 2 * kBlock));
}

// Blocks 7 (old node content) and 8 (free mark, not on the chain) leaked in
// the file and 9 past its end, all three counted in use.
TEST(CheckTest, LeakedBlocksGoOnTheFreeChain) {
  auto leaked = [] {
    Builder b = SoundTree();
    b.Node(7, {{"q", 20}});
    b.Free(8, 0);
    b.Counters(9, 6, 6);
    return b;
  };
  ExpectRepaired({"leaked blocks",
                  leaked,
                  {{Kind::kLeakedBlock, 7},
                   {Kind::kLeakedPastEnd, 9},
                   {Kind::kLeaksCounted, 0}},
                  "c10 f11 m12 p13 t14 "});

  Builder b = leaked();
  CheckResult r = CheckIndex(b.bytes);
  EXPECT_EQ(r.counts.leaked_blocks, 3u);
  EXPECT_EQ(r.leftover_count(), 3u) << Describe(r);  // run 7..8, 9, counter
  ASSERT_TRUE(RepairIndex(b.bytes).ok);
  r = CheckIndex(b.bytes);
  EXPECT_EQ(r.header.free_head, 7);
  EXPECT_EQ(r.header.nodes_in_use, 3);
  EXPECT_EQ(r.header.highest, 9);
  EXPECT_EQ(r.counts.free_blocks, 5u);
  EXPECT_GE(b.bytes.size(), 8 * kBlock + 4);
}

// L=110 gives M=2. Root 2 ["m"] over 3 and 4; one of them holds no key in
// its range, and what lies there is further down.
TEST(CheckTest, NodesWithoutKeysInRangeAreCutOut) {
  auto tree = [](std::function<void(Builder&)> below) {
    return [=] {
      Builder b(110, 'U');
      b.Node(2, {{"m", 12, 3}}, 4);
      below(b);
      const uint16_t highest = uint16_t(b.bytes.size() / kBlock);
      b.Counters(highest, highest - 1, 0);
      return b;
    };
  };
  const LeftoverCase cases[] = {
      {"passed through to its left child",
       tree([](Builder& b) {
         b.Node(3, {{"m", 12, 5}});
         b.Node(4, {{"p", 13}, {"t", 14}});
         b.Node(5, {{"c", 10}, {"f", 11}});
       }),
       {{Kind::kShadowedKeys, 3}, {Kind::kEmptyNode, 3}},
       "c10 f11 m12 p13 t14 "},
      {"passed through to its right child",
       tree([](Builder& b) {
         b.Node(3, {{"c", 10}, {"f", 11}});
         b.Node(4, {{"m", 12}}, 5);
         b.Node(5, {{"p", 13}, {"t", 14}});
       }),
       {{Kind::kShadowedKeys, 4}, {Kind::kEmptyNode, 4}},
       "c10 f11 m12 p13 t14 "},
      {"two in a row",
       tree([](Builder& b) {
         b.Node(3, {{"m", 12, 5}});
         b.Node(4, {{"p", 13}, {"t", 14}});
         b.Node(5, {{"m", 12, 6}});
         b.Node(6, {{"c", 10}, {"f", 11}});
       }),
       {{Kind::kEmptyNode, 3}, {Kind::kEmptyNode, 5}},
       "c10 f11 m12 p13 t14 "},
      {"no keys on file: an empty subtree",
       tree([](Builder& b) {
         b.Node(3, {});
         b.Node(4, {{"p", 13}, {"t", 14}});
       }),
       {{Kind::kEmptyNode, 3}},
       "m12 p13 t14 "},
  };
  for (const LeftoverCase& c : cases) ExpectRepaired(c);

  Builder b = cases[2].build();
  ASSERT_TRUE(RepairIndex(b.bytes).ok);
  CheckResult r = CheckIndex(b.bytes);
  EXPECT_EQ(r.counts.nodes, 3u);
  EXPECT_EQ(r.counts.height, 2u);
  EXPECT_EQ(r.counts.free_blocks, 2u);
}

// "3:h 7:q ": block and first key byte of each key.
std::string Listed(const std::vector<LostKey>& keys) {
  std::string s;
  for (const LostKey& k : keys)
    s += std::to_string(k.block) + ":" + char(k.entry.key[0]) + " ";
  return s;
}

// Keys outside the tree that it holds nowhere else: leftovers (stray keys,
// dropped and named) where a crash leaves such keys, lost keys (damage,
// taken out for a repair to put back) anywhere else.
TEST(CheckTest, KeysHeldNowhereElse) {
  struct Case {
    const char* name;
    std::function<Builder()> build;
    std::string lost, stray;
  };
  // SoundTree with block 7 (and more) linked from nowhere, counted in use.
  auto leaked = [](std::function<void(Builder&)> add) {
    return [=] {
      Builder b = SoundTree();
      add(b);
      const uint16_t highest = uint16_t(b.bytes.size() / kBlock);
      b.Counters(highest, uint16_t(highest - 3), 6);
      return b;
    };
  };
  // Root 2 ["f","m"] over 3, nothing and 4 (M = 4): block 3 as a split left
  // it, before its left part was written, and the new right node's key,
  // "h", deleted since.
  auto split_tail = [](std::vector<Builder::Key> keys) {
    return [=] {
      Builder b(50, 'U');
      b.Node(2, {{"f", 3, 3}, {"m", 12, 0}}, 4);
      b.Node(3, keys);
      b.Node(4, {{"p", 13}, {"t", 14}});
      b.Free(5, 0);
      b.Counters(5, 3, 5);
      return b;
    };
  };
  const Case cases[] = {
      {"a copy of the lower separator at the start",
       [] {
         Builder b = SoundTree();
         b.SetKey(2, 1, {"p", 13, 3});
         return b;
       },
       "", ""},
      {"a key at the start that is no copy",
       [] {
         Builder b = SoundTree();
         b.Node(4, {{"k", 20}, {"p", 13}, {"t", 14}});
         return b;
       },
       "4:k ", ""},
      {"the last key of a full node past its separator",
       split_tail({{"b", 1}, {"d", 2}, {"f", 3}, {"h", 4}}), "", "3:h "},
      {"the same in a node that is not full",
       split_tail({{"d", 2}, {"f", 3}, {"h", 4}}), "3:h ", ""},
      {"a key past the separator that is not the node's last",
       split_tail({{"b", 1}, {"d", 2}, {"h", 4}, {"m", 12}}), "3:h ", ""},
      {"two keys past a bent separator",
       [] {
         Builder b = SoundTree();
         b.SetKey(2, 1, {"b", 12, 3});
         return b;
       },
       "3:c 3:f ", ""},
      {"a leaked node of one key", leaked([](Builder& b) {
         b.Node(7, {{"q", 20}});
       }),
       "", "7:q "},
      {"a leaked node of two keys", leaked([](Builder& b) {
         b.Node(7, {{"q", 20}, {"r", 21}});
       }),
       "", "7:q 7:r "},
      {"a leaked node of three keys", leaked([](Builder& b) {
         b.Node(7, {{"q", 20}, {"r", 21}, {"s", 22}});
       }),
       "7:q 7:r 7:s ", ""},
      {"a leaked node of copies", leaked([](Builder& b) {
         b.Node(7, {{"c", 10}, {"p", 13}, {"t", 14}});
       }),
       "", ""},
      {"a leaked node over two leaked children", leaked([](Builder& b) {
         b.Node(7, {{"q", 20, 8}}, 9);
         b.Node(8, {{"o", 21}});
         b.Node(9, {{"r", 22}});
       }),
       "7:q 8:o 9:r ", ""},
      {"a new root over a split's new node, both leaked",
       leaked([](Builder& b) {
         b.Node(7, {{"n", 20, 2}}, 8);
         b.Node(8, {{"u", 22}});
       }),
       "", "7:n 8:u "},
      {"a leaked block that is no node (keys out of order)",
       leaked([](Builder& b) {
         b.Node(7, {{"s", 20}, {"r", 21}, {"q", 22}});
       }),
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b = c.build();
    CheckResult r = CheckIndex(b.bytes);
    ASSERT_TRUE(r.readable) << r.reason;
    EXPECT_EQ(Listed(r.lost_keys), c.lost) << Describe(r);
    EXPECT_EQ(Listed(r.stray_keys), c.stray) << Describe(r);
    EXPECT_EQ(r.damaged(), !c.lost.empty()) << Describe(r);
    EXPECT_TRUE(r.repairable());

    // A plain repair keeps lost keys by refusing; taken out, they are
    // handed back, and each stray key dropped is named.
    std::vector<uint8_t> copy = b.bytes;
    RepairResult plain = RepairIndex(copy);
    EXPECT_EQ(plain.ok, c.lost.empty()) << plain.reason;
    if (!c.lost.empty()) {
      EXPECT_NE(plain.reason.find("which this repair would not put back"),
                std::string::npos);
      EXPECT_EQ(copy, b.bytes);
    }
    RepairResult taken = RepairIndex(b.bytes, {.take_out_lost_keys = true});
    ASSERT_TRUE(taken.ok) << taken.reason;
    EXPECT_TRUE(CheckIndex(b.bytes).sound()) << Describe(CheckIndex(b.bytes));
    EXPECT_EQ(Listed(taken.taken_out), c.lost);
    const size_t named = size_t(
        std::count_if(taken.actions.begin(), taken.actions.end(),
                      [](const std::string& line) {
                        return line.find(": dropped key ") != std::string::npos;
                      }));
    EXPECT_EQ(named, r.stray_keys.size());
  }
}

// With damage that repair does not mend, the refusal says which keys a
// salvage would recover.
TEST(CheckTest, RefusalSaysWhatASalvageWouldRecover) {
  Builder b = SoundTree();
  b.Node(7, {{"q", 20}, {"r", 21}, {"s", 22}});
  b.Counters(7, 4, 6);
  b.SetWord(1, 14, 1);  // reserved word
  CheckResult r = CheckIndex(b.bytes);
  EXPECT_FALSE(r.repairable());
  EXPECT_EQ(r.other_damage_count(), 1u);
  EXPECT_EQ(LostKeysSummary(r),
            "3 keys held nowhere else in the tree, in block 7");
  const std::vector<uint8_t> before = b.bytes;
  RepairResult repair = RepairIndex(b.bytes, {.take_out_lost_keys = true});
  EXPECT_FALSE(repair.ok);
  EXPECT_NE(repair.reason.find("reserved word 1"), std::string::npos)
      << repair.reason;
  EXPECT_NE(
      repair.reason.find(
          "; a salvage would recover 3 keys held nowhere else in the tree, "
          "in block 7"),
      std::string::npos)
      << repair.reason;
  EXPECT_EQ(b.bytes, before);
}

// Geometry faults that leave the node layout readable, on new files.
TEST(CheckTest, HeaderGeometryProblems) {
  struct Case {
    const char* name;
    uint16_t key_length;
    char flag;
    uint16_t keys_per_node;  // 0: as computed
  };
  const Case cases[] = {
      {"unique key longer than a caller key", 111, 'U', 0},
      {"duplicate key with no room for a key", 2, 'D', 0},
      {"keys per node below what fits", 10, 'U', 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b(c.key_length, c.flag);
    if (c.keys_per_node != 0) b.SetWord(1, 16, c.keys_per_node);
    CheckResult r = CheckIndex(b.bytes);
    ASSERT_TRUE(r.readable) << r.reason;
    ASSERT_EQ(r.problems.size(), 1u) << Describe(r);
    EXPECT_EQ(r.problems[0].kind, Kind::kHeader);
  }
}

TEST(CheckTest, DuplicateSuffixMustEqualTheRecord) {
  Builder b = SoundTree(112, 'D');
  b.bytes[b.KeyAt(4, 2) + 110] ^= 1;  // low byte of the suffix of "t"
  CheckResult r = CheckIndex(b.bytes);
  EXPECT_TRUE(Has(r, Kind::kDuplicateSuffix, 4)) << Describe(r);
  EXPECT_EQ(r.problems.size(), 1u) << Describe(r);
}

TEST(CheckTest, ReportsEveryProblemNotJustTheFirst) {
  Builder b = SoundTree();
  b.SetKey(3, 2, {"a", 11});  // order in block 3
  b.SetWord(5, 2, 6);         // free chain cycle
  b.SetWord(1, 14, 1);        // reserved word
  CheckResult r = CheckIndex(b.bytes);
  EXPECT_TRUE(Has(r, Kind::kKeyOrder, 3)) << Describe(r);
  EXPECT_TRUE(Has(r, Kind::kFreeChain, 6)) << Describe(r);
  EXPECT_TRUE(Has(r, Kind::kHeader, 0)) << Describe(r);
  EXPECT_EQ(r.problems.size(), 3u) << Describe(r);
}

// A chain of one-key nodes is a sound tree, however long: nodes are never
// merged, so the engine can leave a file far deeper than its 40-level
// write path. The walk takes every depth the file's blocks allow.
std::string BigEndian(uint16_t n) {
  return {char(n >> 8), char(n & 0xff)};
}

Builder Chain(uint16_t last, bool to_the_right) {
  Builder b(2, 'U');
  for (uint16_t block = 2; block <= last; ++block) {
    const uint16_t next = block < last ? uint16_t(block + 1) : 0;
    const uint16_t key = to_the_right ? block : uint16_t(65535 - block);
    b.Node(block, {{BigEndian(key), block, to_the_right ? uint16_t(0) : next}},
           to_the_right ? next : 0);
  }
  b.Counters(last, uint16_t(last - 1), 0);
  return b;
}

TEST(CheckTest, TreesOfAnyDepthAreWalkedWhole) {
  for (bool to_the_right : {true, false}) {
    SCOPED_TRACE(to_the_right ? "right children" : "left children");
    const uint16_t last = 60001;
    CheckResult r = CheckIndex(Chain(last, to_the_right).bytes, {.collect_keys = true});
    EXPECT_TRUE(r.sound()) << Describe(r);
    EXPECT_EQ(r.counts.height, last - 1u);
    EXPECT_EQ(r.counts.keys, last - 1u);
    ASSERT_EQ(r.keys.size(), last - 1u);
    for (size_t i = 1; i < r.keys.size(); ++i)
      ASSERT_LT(r.keys[i - 1].key, r.keys[i].key) << i;
  }
  // The same chain bent back on itself at its deepest node.
  Builder b = Chain(300, true);
  b.SetWord(300, b.EntryAt(300, 1) + 2 - b.Offset(300), 2);
  CheckResult r = CheckIndex(b.bytes);
  EXPECT_TRUE(Has(r, Kind::kLinkCycle, 300)) << Describe(r);
  EXPECT_EQ(r.counts.height, 299u);
}

// Leftovers deep down are repaired like any others.
TEST(CheckTest, DeepLeftoversAreRepaired) {
  Builder b = Chain(200, true);
  // Block 200's key moves down into a new last node 201, and block 200 keeps
  // a shadowed copy of block 199's key.
  b.Node(200, {{BigEndian(199), 199}, {BigEndian(200), 200}}, 0);
  CheckResult r = CheckIndex(b.bytes);
  EXPECT_TRUE(Has(r, Kind::kShadowedKeys, 200)) << Describe(r);
  EXPECT_FALSE(r.damaged()) << Describe(r);
  RepairResult repair = RepairIndex(b.bytes);
  EXPECT_TRUE(repair.ok) << repair.reason;
  CheckResult after = CheckIndex(b.bytes);
  EXPECT_TRUE(after.sound()) << Describe(after);
  EXPECT_EQ(after.counts.height, 199u);
  EXPECT_EQ(after.counts.keys, 199u);
}

TEST(CheckTest, ReadsAndReplacesFilesOnDisk) {
  std::string path = ::testing::TempDir() + "check_test_file.idx";
  Builder b = SoundTree();
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.bytes.data(), 1, b.bytes.size(), f);
  std::fclose(f);
  EXPECT_TRUE(CheckIndexFile(path).sound());

  // Replaced whole, with the original's mode.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Builder other = SplitCrash();
  {
    platform::Result<LockedIndexFile> held = LockedIndexFile::Open(path, FileUse::kReplace);
    ASSERT_TRUE(held.ok()) << held.message();
    EXPECT_TRUE(held->Replace(other.bytes).ok());
  }
  std::vector<uint8_t> read;
  EXPECT_TRUE(ReadIndexFile(path, read).ok());
  EXPECT_TRUE(read == other.bytes);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::remove(path.c_str());
  EXPECT_FALSE(LockedIndexFile::Open(path, FileUse::kReplace).ok());
  CheckResult missing = CheckIndexFile(path);
  EXPECT_FALSE(missing.readable);
  EXPECT_NE(missing.reason.find("cannot open"), std::string::npos);
}

// Random damage must never crash, hang or read outside the buffer (run
// under a sanitizer to catch the last). Repair takes exactly the files
// without damage and leaves them sound with the same keys; it leaves any
// other file as it was. Taking lost keys out, it takes the files whose only
// damage they are too, and hands exactly them back.
TEST(CheckTest, SurvivesRandomDamage) {
  std::mt19937 rng(20240611);
  int repaired = 0, lost = 0;
  auto same = [](const std::vector<KeyEntry>& a,
                 const std::vector<KeyEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const KeyEntry& x, const KeyEntry& y) {
                        return x.key == y.key && x.record == y.record;
                      });
  };
  auto check = [&](const std::vector<uint8_t>& file) {
    CheckResult r = CheckIndex(file, {.collect_keys = true});
    if (r.readable) {
      EXPECT_LE(r.counts.nodes, r.header.highest);
      EXPECT_LE(r.counts.height, r.header.highest);
    }
    std::vector<uint8_t> copy = file;
    RepairResult repair = RepairIndex(copy);
    EXPECT_EQ(repair.ok, r.readable && !r.damaged()) << repair.reason;
    if (repair.ok && repair.changed()) {
      ++repaired;
      CheckResult after = CheckIndex(copy, {.collect_keys = true});
      EXPECT_TRUE(after.sound()) << Describe(after);
      EXPECT_TRUE(same(after.keys, r.keys));
    } else {
      EXPECT_TRUE(copy == file);
    }
    copy = file;
    RepairResult taken = RepairIndex(copy, {.take_out_lost_keys = true});
    EXPECT_EQ(taken.ok, r.repairable()) << taken.reason;
    if (taken.ok) {
      lost += !r.lost_keys.empty();
      EXPECT_TRUE(CheckIndex(copy).sound());
      EXPECT_TRUE(same(CheckIndex(copy, {.collect_keys = true}).keys, r.keys));
      EXPECT_EQ(taken.taken_out.size(), r.lost_keys.size());
    } else {
      EXPECT_TRUE(copy == file);
    }
    return r.readable;
  };
  // Flipped bytes in sound files and in one with leftovers; the geometry
  // words are mostly spared, as damage there only makes the file unreadable.
  const std::vector<uint8_t> bases[] = {
      SoundTree().bytes, SoundTree(112, 'D').bytes, Builder(1, 'U').bytes,
      SplitCrash().bytes};
  const size_t counters[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 14, 15, 18};
  int readable = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> file = bases[round % 4];
    for (int flips = 1 + int(rng() % 8); flips > 0; --flips) {
      size_t at = rng() % 4 == 0 ? counters[rng() % std::size(counters)]
                                 : rng() % file.size();
      if (rng() % 16 == 0) at = rng() % 20;
      file[at] = uint8_t(rng());
    }
    if (rng() % 8 == 0) file.resize(rng() % (file.size() + 1));
    readable += check(file);
  }
  EXPECT_GT(readable, 2000);
  EXPECT_GT(repaired, 50);
  EXPECT_GT(lost, 10);
  // Random nodes whose links point anywhere near the tree: cycles, shared
  // blocks, huge counts.
  for (int round = 0; round < 1000; ++round) {
    const uint16_t key_length = uint16_t(1 + rng() % 112);
    Builder b(key_length, "DdUu"[rng() % 4]);
    const uint16_t highest = uint16_t(2 + rng() % 20);
    b.Counters(highest, uint16_t(rng() % 24), uint16_t(rng() % 24));
    b.SetWord(1, 10, uint16_t(rng() % 24));
    for (uint16_t block = 2; block <= highest; ++block) {
      b.SetWord(block, 0, 0);
      for (size_t i = 0; i < kBlock; ++i)
        b.bytes[b.Offset(block) + i] = uint8_t(rng());
      b.SetWord(block, 0, uint16_t(rng() % 3 == 0 ? 0 : 1));
      b.SetWord(block, 2, uint16_t(rng() % (b.M + 2)));
      for (int slot = 1; slot <= b.M; ++slot) {
        size_t e = b.EntryAt(block, slot) - b.Offset(block);
        b.SetWord(block, e, uint16_t(rng() % 24));
        b.SetWord(block, e + 2, uint16_t(rng() % 4 ? 0 : rng() % 24));
      }
    }
    b.bytes.resize(b.bytes.size() - rng() % kBlock);
    EXPECT_TRUE(check(b.bytes));
  }
}

}  // namespace
}  // namespace korvan::index::check
