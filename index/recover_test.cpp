// Repair of damaged files: a sound file the engine wrote, one 2-byte
// overwrite at a chosen place, and what ixcheck --repair's repair must then
// do: put the keys that the damage cut off from the tree back (each with its
// record), drop and name keys that stand where a crash leaves them, or
// refuse and leave the file as it was.
#include "index/recover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "index/check.h"
#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

constexpr int kKeyLength = 40;  // 5 keys per node
constexpr int kKeys = 60;
constexpr size_t kBlock = 256;

// Keys k00..k59 with records 100..159, written in a shuffled order; then
// k10, k57 and k59 deleted, which frees their one-key leaves: a tree of
// height 3 with leaves of one to five keys and a free chain of two blocks.
std::vector<uint8_t> SoundFile() {
  Harness h;
  h.CreateOpen("f.kys", kKeyLength, 'U');
  std::vector<int> order(kKeys);
  for (int i = 0; i < kKeys; ++i) order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (int k : order) EXPECT_EQ(h.Write("k" + NumKey(k, 2), 100 + k), kOk);
  EXPECT_EQ(h.Erase("k59"), kOk);
  EXPECT_EQ(h.Erase("k57"), kOk);
  EXPECT_EQ(h.Erase("k10"), kOk);
  EXPECT_EQ(h.Call(kClose).error, kOk);
  return h.bytes("f.kys");
}

// Offsets in the fixture: the tree is sound, so a plain descent finds a key.
class Layout {
 public:
  explicit Layout(const std::vector<uint8_t>& bytes) : b_(bytes) {}

  uint16_t Word(size_t at) const { return GetWord(b_.data() + at); }
  size_t Node(uint16_t block) const { return (block - 1) * kBlock; }
  size_t Key(uint16_t block, int slot) const { return Node(block) + 4 + size_t(slot) * L(); }
  size_t Entry(uint16_t block, int slot) const {
    return Node(block) + 4 + size_t(M()) * L() + size_t(slot) * 6;
  }
  // Where `key` stands: its block and 0-based slot.
  std::pair<uint16_t, int> Find(const std::string& key) const {
    uint16_t block = Word(header::kRoot);
    while (block != 0) {
      const int count = Word(Node(block) + 2);
      int i = 0;
      while (i < count && Compare(Key(block, i), key) < 0) ++i;
      if (i < count && Compare(Key(block, i), key) == 0) return {block, i};
      block = i < count ? Word(Entry(block, i)) : Word(Entry(block, count - 1) + 2);
    }
    ADD_FAILURE() << key << " not in the fixture";
    return {0, 0};
  }
  // The left child link of `key`, and the block it names.
  size_t LeftLink(const std::string& key) const {
    auto [block, slot] = Find(key);
    return Entry(block, slot);
  }
  size_t KeyOf(const std::string& key) const {
    auto [block, slot] = Find(key);
    return Key(block, slot);
  }
  size_t CountOf(const std::string& key) const { return Node(Find(key).first) + 2; }
  int KeysBeside(const std::string& key) const { return Word(CountOf(key)); }

 private:
  int L() const { return Word(header::kKeyLength); }
  int M() const { return Word(header::kKeysPerNode); }
  int Compare(size_t at, const std::string& key) const {
    std::string stored(reinterpret_cast<const char*>(&b_[at]), size_t(L()));
    stored.resize(strnlen(stored.data(), stored.size()));
    return stored.compare(key);
  }
  const std::vector<uint8_t>& b_;
};

std::map<int, std::string> Records(const std::vector<uint8_t>& bytes) {
  std::map<int, std::string> records;
  for (const check::KeyEntry& k : check::DumpKeys(bytes))
    records[k.record] = std::string(k.key.begin(), k.key.end());
  return records;
}

enum class Outcome { kRecovered, kDropped, kRefused };

struct Case {
  const char* name;
  std::function<size_t(const Layout&)> place;  // offset of the two bytes
  uint8_t first, second;                       // written there
  Outcome outcome;
  int keys;               // recovered or dropped
  const char* says = "";  // in the reason of a refusal
};

TEST(Recover, DamagedSpots) {
  const std::vector<uint8_t> sound = SoundFile();
  ASSERT_TRUE(check::CheckIndex(sound).sound());
  const Layout layout(sound);
  const std::map<int, std::string> all = Records(sound);
  ASSERT_EQ(all.size(), size_t(kKeys - 3));
  // The shapes the cases rely on: the root holds k17 k27 k40 k52; below
  // k27 stands k23 over five keys and three, below k40 three keys over leaves
  // of one to four.
  const uint16_t root = GetWord(sound.data() + header::kRoot);
  ASSERT_EQ(layout.Find("k27").first, root);
  ASSERT_EQ(layout.KeysBeside("k23"), 1);
  ASSERT_EQ(layout.KeysBeside("k30"), 3);
  for (auto [key, count] : {std::pair{"k41", 4},
                            {"k07", 2},
                            {"k05", 1},
                            {"k31", 4},
                            {"k12", 5},
                            {"k24", 3},
                            {"k18", 5}})
    ASSERT_EQ(layout.KeysBeside(key), count) << key;
  ASSERT_NE(layout.Word(layout.Node(layout.Word(header::kFreeHead)) + 2), 0);  // two free blocks

  auto at = [](size_t offset) { return [=](const Layout&) { return offset; }; };
  const Case cases[] = {
      // A cleared child link cuts a subtree off: its keys go back.
      {"link to an inner node of three keys zeroed",
       [](const Layout& l) { return l.LeftLink("k40"); }, 0, 0, Outcome::kRecovered, 12},
      {"link to an inner node of one key zeroed", [](const Layout& l) { return l.LeftLink("k27"); },
       0, 0, Outcome::kRecovered, 9},
      {"link to a leaf of four keys zeroed", [](const Layout& l) { return l.LeftLink("k45"); }, 0,
       0, Outcome::kRecovered, 4},
      // A one- or two-key node linked from nowhere is what a crash leaves:
      // a split's new node, a released leaf. Dropped, and named.
      {"link to a leaf of two keys zeroed", [](const Layout& l) { return l.LeftLink("k09"); }, 0, 0,
       Outcome::kDropped, 2},
      {"link to a leaf of one key zeroed", [](const Layout& l) { return l.LeftLink("k06"); }, 0, 0,
       Outcome::kDropped, 1},
      // Bent separators shadow keys of the subtree beside them; the
      // separator keeps its record under its bent key.
      {"root separator k27 bent down to k23a", [](const Layout& l) { return l.KeyOf("k27") + 2; },
       '3', 'a', Outcome::kRecovered, 3},
      {"separator k35 bent down to k32a", [](const Layout& l) { return l.KeyOf("k35") + 2; }, '2',
       'a', Outcome::kRecovered, 2},
      {"root separator k17 bent up to k19a", [](const Layout& l) { return l.KeyOf("k17") + 2; },
       '9', 'a', Outcome::kRecovered, 2},
      // Key bytes: the key comes back as the damage changed it.
      {"last key of a leaf of four raised past its separator",
       [](const Layout& l) { return l.KeyOf("k34") + 1; }, 'z', '4', Outcome::kRecovered, 1},
      {"first key of a leaf lowered below its separator",
       [](const Layout& l) { return l.KeyOf("k24") + 1; }, 0, 0, Outcome::kRecovered, 1},
      // A full node's last key past its separator is a split's leftover.
      {"last key of a full leaf raised past its separator",
       [](const Layout& l) { return l.KeyOf("k16") + 1; }, 'z', '6', Outcome::kDropped, 1},
      // Other damage: refused, and what a salvage would recover said.
      {"key count lowered", [](const Layout& l) { return l.CountOf("k33"); }, 3, 0,
       Outcome::kRefused, 0, "unused key slots"},
      {"key count above the maximum", [](const Layout& l) { return l.CountOf("k33"); }, 9, 0,
       Outcome::kRefused, 0, "above the maximum"},
      {"keys out of order", [](const Layout& l) { return l.KeyOf("k33"); }, 0, 0, Outcome::kRefused,
       0, "not above key"},
      {"link to an inner node bent to its sibling",
       [](const Layout& l) { return l.LeftLink("k27"); },
       uint8_t(layout.Word(layout.LeftLink("k40"))), 0, Outcome::kRefused, 0,
       "a salvage would recover 21 keys held nowhere else in the tree"},
      {"root zeroed", at(header::kRoot), 0, 0, Outcome::kRefused, 0,
       "a salvage would recover 57 keys"},
      {"nodes in use zeroed", at(header::kNodesInUse), 0, 0, Outcome::kRefused, 0,
       "nodes in use 0"},
      {"free chain head zeroed", at(header::kFreeHead), 0, 0, Outcome::kRefused, 0,
       "free blocks 0"},
      {"free chain link zeroed",
       [](const Layout& l) { return l.Node(l.Word(header::kFreeHead)) + 2; }, 0, 0,
       Outcome::kRefused, 0, "free blocks 1"},
      {"highest block lowered", at(header::kHighestBlock), 20, 0, Outcome::kRefused, 0,
       "outside 2..20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = sound;
    const size_t place = c.place(layout);
    bytes[place] = c.first;
    bytes[place + 1] = c.second;
    ASSERT_NE(bytes, sound);
    const std::vector<uint8_t> damaged = bytes;
    const check::CheckResult found = check::CheckIndex(damaged);
    check::RepairResult r = RepairAndRecover(bytes);
    if (c.outcome == Outcome::kRefused) {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
      EXPECT_EQ(bytes, damaged);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_TRUE(check::CheckIndex(bytes).sound());
    // Every record is back, under its key or under the key as damaged, but
    // those the repair names as dropped.
    std::map<int, std::string> missing = all;
    for (const auto& [record, key] : Records(bytes)) missing.erase(record);
    if (c.outcome == Outcome::kRecovered) {
      EXPECT_TRUE(found.damaged());
      EXPECT_EQ(r.recovered_keys, uint32_t(c.keys));
      EXPECT_FALSE(r.recovered.empty());
      EXPECT_TRUE(missing.empty()) << missing.size() << " records lost";
    } else {
      EXPECT_FALSE(found.damaged());
      EXPECT_EQ(r.recovered_keys, 0u);
      EXPECT_EQ(missing.size(), size_t(c.keys));
      for (const auto& [record, key] : missing) {
        const std::string named = "record " + std::to_string(record) + ")";
        EXPECT_TRUE(std::any_of(r.actions.begin(), r.actions.end(),
                                [&](const std::string& line) {
                                  return line.find("dropped key") != std::string::npos &&
                                         line.find(named) != std::string::npos;
                                }))
            << "record " << record << " dropped without a word";
      }
    }
  }
}

// Each block that lost keys gets its line; the keys go back in order with
// their records, and a second repair finds nothing to do.
TEST(Recover, ReportsEachBlockAndLeavesNothingToDo) {
  std::vector<uint8_t> bytes = SoundFile();
  const Layout layout(bytes);
  const std::map<int, std::string> all = Records(bytes);
  const size_t link = layout.LeftLink("k40");
  const uint16_t top = layout.Word(link);
  bytes[link] = bytes[link + 1] = 0;
  check::CheckResult found = check::CheckIndex(bytes);
  EXPECT_EQ(found.lost_keys.size(), 12u);
  EXPECT_EQ(
      check::LostKeysSummary(found).rfind("12 keys held nowhere else in the tree, in blocks ", 0),
      0u)
      << check::LostKeysSummary(found);
  check::RepairResult r = RepairAndRecover(bytes);
  ASSERT_TRUE(r.ok) << r.reason;
  std::set<uint16_t> blocks;
  for (const check::LostKey& k : found.lost_keys) blocks.insert(k.block);
  EXPECT_TRUE(blocks.count(top));
  EXPECT_EQ(blocks.size(), 5u);
  ASSERT_EQ(r.recovered.size(), blocks.size());
  int keys = 0;
  for (const std::string& line : r.recovered) {
    int n = 0;
    const size_t from = line.find(" from block ");
    ASSERT_EQ(std::sscanf(line.c_str(), "recovered %d key", &n), 1) << line;
    ASSERT_NE(from, std::string::npos) << line;
    EXPECT_TRUE(blocks.count(uint16_t(std::stoi(line.substr(from + 12))))) << line;
    keys += n;
  }
  EXPECT_EQ(keys, 12);
  EXPECT_EQ(Records(bytes), all);

  Harness h;
  h.bytes("r.kys") = bytes;
  ASSERT_EQ(h.Open("r.kys"), kOk);
  for (const auto& [record, key] : all) {
    Answer a = h.Call(kReadKey, key);
    EXPECT_EQ(a.error, kOk) << key;
    EXPECT_EQ(a.record, record) << key;
  }
  check::RepairResult again = RepairAndRecover(bytes);
  EXPECT_TRUE(again.ok && !again.changed());
}

// Lost keys of a duplicate-key file go back with their suffixes.
TEST(Recover, DuplicateKeysKeepTheirSuffix) {
  Harness h;
  h.CreateOpen("d.kys", 20, 'D');
  for (int i = 0; i < 40; ++i) ASSERT_EQ(h.Write("dup" + NumKey(i % 7, 2), 1000 + i), kOk);
  ASSERT_EQ(h.Call(kClose).error, kOk);
  std::vector<uint8_t> bytes = h.bytes("d.kys");
  const std::vector<check::KeyEntry> before = check::DumpKeys(bytes);
  // Clear the root's first child link.
  const uint16_t root = GetWord(bytes.data() + header::kRoot);
  const size_t link = (root - 1) * kBlock + 4 +
                      size_t(GetWord(bytes.data() + header::kKeysPerNode)) *
                          GetWord(bytes.data() + header::kKeyLength);
  ASSERT_NE(GetWord(bytes.data() + link), 0);
  bytes[link] = bytes[link + 1] = 0;
  check::RepairResult r = RepairAndRecover(bytes);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_GT(r.recovered_keys, 2u);
  const std::vector<check::KeyEntry> after = check::DumpKeys(bytes);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].key, before[i].key) << i;
    EXPECT_EQ(after[i].record, before[i].record) << i;
  }
}

}  // namespace
}  // namespace korvan::index::testing
