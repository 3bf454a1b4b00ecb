// Compaction: the same keys and records, rebuilt in ascending order through
// the engine, in a tree of the least height the lopsided split allows.
#include "index/compact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "index/check.h"
#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

check::CheckResult Check(const std::vector<uint8_t>& bytes) {
  return check::CheckIndex(bytes, {.collect_keys = true});
}

void ExpectSameKeys(const check::CheckResult& a, const check::CheckResult& b) {
  ASSERT_EQ(a.keys.size(), b.keys.size());
  for (size_t i = 0; i < a.keys.size(); ++i) {
    ASSERT_EQ(a.keys[i].key, b.keys[i].key) << i;
    ASSERT_EQ(a.keys[i].record, b.keys[i].record) << i;
  }
}

// Compacts `name` of `h` and checks the result against the original; the
// engine then reads every key of the new file.
CompactResult CompactAndCheck(Harness& h, const std::string& name) {
  const std::vector<uint8_t> original = h.bytes(name);
  CompactResult c = CompactIndex(original);
  EXPECT_TRUE(c.ok) << c.reason;
  if (!c.ok) return c;
  const check::CheckResult before = Check(original), after = Check(c.bytes);
  EXPECT_TRUE(after.sound());
  ExpectSameKeys(before, after);
  EXPECT_EQ(c.keys, before.keys.size());
  EXPECT_EQ(c.height_before, before.counts.height);
  EXPECT_EQ(c.height_after, after.counts.height);
  EXPECT_EQ(c.nodes_after, after.counts.nodes);
  EXPECT_EQ(GetWord(c.bytes.data() + header::kKeyLength),
            GetWord(original.data() + header::kKeyLength));
  EXPECT_EQ(c.bytes[header::kDuplicateFlag], original[header::kDuplicateFlag]);

  Harness reader;
  reader.bytes("new.kys") = c.bytes;
  EXPECT_EQ(reader.Open("new.kys"), kOk);
  const bool dup = original[header::kDuplicateFlag] == 'D' || original[header::kDuplicateFlag] == 'd';
  const size_t l = GetWord(original.data() + header::kKeyLength) - (dup ? 2 : 0);
  for (const check::KeyEntry& e : before.keys) {
    Answer a = reader.Call(kReadKey, std::string(e.key.begin(), e.key.begin() + long(l)),
                           dup ? e.record : 0);
    EXPECT_EQ(a.error, kOk);
    EXPECT_EQ(a.record, e.record);
  }
  return c;
}

// A deep file: write, delete and write again of ascending keys, 50 levels.
TEST(Compact, DeepFileGetsTheHeightOfPlainAscendingWrites) {
  Harness h;
  h.CreateOpen("deep.kys", 20, 'U');
  for (int i = 1; i <= 400; ++i) {
    const std::string key = "K" + NumKey(i);
    ASSERT_EQ(h.Write(key, 0), kOk);
    ASSERT_EQ(h.Erase(key), kOk);
    ASSERT_EQ(h.Write(key, i), kOk);
  }
  ASSERT_EQ(h.Call(kClose).error, kOk);
  CompactResult c = CompactAndCheck(h, "deep.kys");
  EXPECT_EQ(c.height_before, 50u);
  EXPECT_EQ(c.height_after, 3u);
  // Compacting again changes nothing.
  CompactResult again = CompactIndex(c.bytes);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.bytes, c.bytes);
}

// A thin file: random writes leave nodes about a third full.
TEST(Compact, ThinFileGetsFewerNodesAndLevels) {
  for (char flag : {'U', 'D'}) {
    SCOPED_TRACE(flag);
    Harness h;
    h.CreateOpen("thin.kys", 10, flag);
    std::vector<int> order(15000);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (int i : order) ASSERT_EQ(h.Write(NumKey(i, 10), i % 7 + 1), kOk);
    if (flag == 'D') {  // second entries of some keys
      for (int i = 0; i < 3000; ++i) ASSERT_EQ(h.Write(NumKey(i * 5, 10), 200 + i % 5), kOk);
    }
    for (int i = 1; i < 15000; i += 3) ASSERT_EQ(h.Erase(NumKey(i, 10), i % 7 + 1), kOk);
    ASSERT_EQ(h.Call(kClose).error, kOk);
    CompactResult c = CompactAndCheck(h, "thin.kys");
    EXPECT_LT(c.height_after, c.height_before);
    EXPECT_LT(c.nodes_after * 2, c.nodes_before);
  }
}

// What a crash left (shadowed copies, leaked blocks) does not come along;
// damage is refused.
TEST(Compact, LeftoversStayBehindAndDamageIsRefused) {
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  for (int i = 0; i < 200; ++i) ASSERT_EQ(h.Write(NumKey(i), i + 1), kOk);
  ASSERT_EQ(h.Call(kClose).error, kOk);
  std::vector<uint8_t>& f = h.bytes("a.kys");
  // A leaked block counted in use, past the end of the file.
  PutWord(&f[header::kHighestBlock], uint16_t(GetWord(&f[header::kHighestBlock]) + 1));
  PutWord(&f[header::kNodesInUse], uint16_t(GetWord(&f[header::kNodesInUse]) + 1));
  ASSERT_GT(Check(f).leftover_count(), 0u);
  ASSERT_FALSE(Check(f).damaged());
  CompactResult c = CompactAndCheck(h, "a.kys");
  EXPECT_EQ(c.keys, 200u);

  PutWord(&f[256 + 2], 99);  // the root's key count above the maximum
  CompactResult refused = CompactIndex(f);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.damaged);
  EXPECT_TRUE(refused.bytes.empty());
  EXPECT_FALSE(CompactIndex(std::vector<uint8_t>(100, 0)).ok);
}

// Keys with record 0 (reservations a host left in the file), all-zero and
// all-0xFF keys and an empty file come through as they are.
TEST(Compact, EveryKindOfKey) {
  Harness h;
  h.CreateOpen("a.kys", 4, 'u');
  ASSERT_EQ(h.Call(kClose).error, kOk);
  CompactResult empty = CompactAndCheck(h, "a.kys");
  EXPECT_EQ(empty.keys, 0u);
  EXPECT_EQ(empty.bytes, h.bytes("a.kys"));
  ASSERT_EQ(h.Open("a.kys"), kOk);
  ASSERT_EQ(h.Write(std::string(4, '\0'), 1), kOk);
  ASSERT_EQ(h.Write(std::string(4, '\xFF'), 2), kOk);
  ASSERT_EQ(h.Write("resv", 0), kOk);
  ASSERT_EQ(h.Call(kClose).error, kOk);
  CompactResult c = CompactAndCheck(h, "a.kys");
  EXPECT_EQ(c.keys, 3u);
}

}  // namespace
}  // namespace korvan::index::testing
