// Delete key: removal from leaves and inner nodes, replacement from a
// subtree, release of emptied nodes, and null children left behind.
#include <gtest/gtest.h>

#include "index/check.h"
#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

void ExpectSound(Harness& h, const std::string& name) {
  check::CheckResult r = check::CheckIndex(h.bytes(name));
  ASSERT_TRUE(r.readable) << r.reason;
  for (const check::Problem& p : r.problems) ADD_FAILURE() << p.text;
}

std::vector<std::string> AllKeys(Harness& h) {
  std::vector<std::string> keys;
  for (Answer a = h.Call(kFirst); a.error == 0; a = h.Call(kNext)) keys.push_back(a.key);
  return keys;
}

// 28 keys 000, 002, ... 054 in a file of 27 keys per node: the root (block
// 4) holds 052 over block 2 (000..050) and block 3 (054).
class Deleting : public ::testing::Test {
 protected:
  void SetUp() override {
    h.CreateOpen("d.kys", 3, 'U');
    for (int i = 0; i < 28; ++i) ASSERT_EQ(h.Write(NumKey(2 * i), i + 1), 0);
  }
  void Reopen() {
    ASSERT_EQ(h.Call(kClose).error, 0);
    ASSERT_EQ(h.Open("d.kys"), 0);
  }
  Harness h;
};

TEST_F(Deleting, OnlyKeyOfTheRootLeavesAnEmptyRoot) {
  Harness one;
  one.CreateOpen("o.kys", 3, 'U');
  ASSERT_EQ(one.Write("abc", 1), 0);
  ASSERT_EQ(one.Erase("abc"), 0);
  EXPECT_EQ(one.Call(kFirst).error, kNotFound);
  EXPECT_EQ(one.Write("abd", 2), 0);
  EXPECT_EQ(one.Call(kFirst).key, "abd");
}

TEST_F(Deleting, MissingKeyEndsWith13AndChangesNothing) {
  const auto before = h.bytes("d.kys");
  EXPECT_EQ(h.Erase("001"), kNotFoundForDelete);
  EXPECT_EQ(h.bytes("d.kys"), before);
}

TEST_F(Deleting, UniqueFilesDoNotCompareTheRecord) {
  EXPECT_EQ(h.Erase("010", 999), 0);
  EXPECT_EQ(h.Call(kReadKey, "010").error, kNotFound);
}

TEST_F(Deleting, EmptiedLeafIsReleasedAndItsLinkCleared) {
  ASSERT_EQ(h.Erase("054"), 0);
  Reopen();
  EXPECT_EQ(h.HeaderWord("d.kys", header::kFreeHead), 3);
  EXPECT_EQ(h.HeaderWord("d.kys", header::kNodesInUse), 2);
  const auto& f = h.bytes("d.kys");
  EXPECT_EQ(GetWord(&f[2 * 256]), 0) << "free mark";
  EXPECT_EQ(GetWord(&f[2 * 256 + 2]), 0) << "end of the free chain";
  ExpectSound(h, "d.kys");
  // The root keeps its key with a null right child; searches pass it.
  EXPECT_EQ(h.Call(kLast).key, "052");
  EXPECT_EQ(h.Call(kReadKeyOrNext, "053").error, kNotFound);
  // A key greater than the separator now goes into the root itself.
  ASSERT_EQ(h.Write("060", 9), 0);
  Reopen();
  EXPECT_EQ(h.HeaderWord("d.kys", header::kFreeHead), 3) << "no node was needed";
  EXPECT_EQ(h.Call(kLast).key, "060");
  ExpectSound(h, "d.kys");
}

TEST_F(Deleting, InnerKeyWithoutRightLinkTakesTheGreatestOfItsLeftSubtree) {
  // 052 has both links; it is not the only key... make it the middle: add a
  // key to the root's right first so that 052 is not the root's last key.
  for (int i = 0; i < 27; ++i) ASSERT_EQ(h.Write(NumKey(100 + i), 50 + i), 0);
  Reopen();
  // Now the root holds 052 and 124; delete 052 (left link set, right 0).
  ASSERT_EQ(h.Erase("052"), 0);
  Reopen();
  const Geometry g{256, 3, 27};
  Node root;
  ASSERT_TRUE(DecodeNode(g, h.bytes("d.kys").data() + (h.HeaderWord("d.kys", 10) - 1) * 256, root));
  ASSERT_EQ(root.count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(root.key(g, 0)), 3), "050");
  EXPECT_EQ(root.links[0].record, 26) << "050's record moved with it";
  ExpectSound(h, "d.kys");
  EXPECT_EQ(AllKeys(h).size(), 54u);
}

TEST_F(Deleting, LastKeyWithRightLinkTakesTheSmallestOfItsRightSubtree) {
  ASSERT_EQ(h.Write("056", 30), 0);  // block 3: 054, 056
  ASSERT_EQ(h.Erase("052"), 0);
  Reopen();
  const Geometry g{256, 3, 27};
  Node root;
  ASSERT_TRUE(DecodeNode(g, h.bytes("d.kys").data() + 3 * 256, root));
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(root.key(g, 0)), 3), "054");
  EXPECT_EQ(root.links[0].record, 28);
  ExpectSound(h, "d.kys");
}

TEST_F(Deleting, LevelsNeverFall) {
  for (int i = 0; i < 28; ++i) ASSERT_EQ(h.Erase(NumKey(2 * i)), 0) << i;
  Reopen();
  EXPECT_EQ(AllKeys(h).size(), 0u);
  check::CheckResult r = check::CheckIndex(h.bytes("d.kys"));
  EXPECT_TRUE(r.sound());
  EXPECT_EQ(h.HeaderWord("d.kys", header::kRoot), 4) << "the root stays where it grew";
  ASSERT_EQ(h.Write("abc", 1), 0);
  EXPECT_EQ(AllKeys(h), std::vector<std::string>{"abc"});
}

TEST(DeletingDuplicates, OnlyTheEntryWithTheRecordIsRemoved) {
  Harness h;
  h.CreateOpen("d.kys", 3, 'D');
  for (int r = 1; r <= 40; ++r) ASSERT_EQ(h.Write("key", r), 0);
  EXPECT_EQ(h.Erase("key", 41), kNotFoundForDelete);
  ASSERT_EQ(h.Erase("key", 17), 0);
  EXPECT_EQ(h.Call(kReadKey, "key", 17).error, kNotFound);
  EXPECT_EQ(h.Call(kReadKey, "key", 18).record, 18);
  int n = 0;
  for (Answer a = h.Call(kFirst); a.error == 0; a = h.Call(kNext)) ++n;
  EXPECT_EQ(n, 39);
}

TEST(DeletingDeep, RandomDeletesKeepEveryOtherKeyAndTheFileSound) {
  Harness h;
  h.CreateOpen("r.kys", 40, 'U');  // 5 keys per node: a deep tree
  std::vector<int> keys(600);
  for (int i = 0; i < 600; ++i) keys[i] = (i * 7919) % 600;
  for (int k : keys) ASSERT_EQ(h.Write(NumKey(k, 4), k + 1), 0);
  std::vector<bool> present(600, true);
  for (int i = 0; i < 600; i += 2) {
    const int k = keys[(i * 31) % 600];
    if (!present[k]) continue;
    ASSERT_EQ(h.Erase(NumKey(k, 4)), 0) << k;
    present[k] = false;
  }
  for (int k = 0; k < 600; ++k)
    EXPECT_EQ(h.Call(kReadKey, NumKey(k, 4)).error, present[k] ? kOk : kNotFound) << k;
  ASSERT_EQ(h.Call(kClose).error, 0);
  ExpectSound(h, "r.kys");
}

}  // namespace
}  // namespace korvan::index::testing
