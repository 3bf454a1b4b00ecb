// Crash simulation: for request sequences that split nodes at several
// levels, grow the root, replace inner keys and release nodes, the k-th
// write of the run is the last to reach the file, for every k, in memory
// and on real files read through their mapping. A fresh
// engine must then find every key acknowledged before the crashed request,
// walk exactly those keys (the crashed request's own key may be there or
// not), keep answering correctly through further writes and deletes, and
// the file may hold crash leftovers but no damage. The only key a crash
// leaves outside the tree that it holds nowhere else is the crashed
// request's own; a repair, at once or after further requests, keeps exactly
// the keys the engine walks. Kept nodes answer on it as descents do.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "index/check.h"
#include "index/recover.h"
#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

struct Op {
  int function;  // kWriteKey or kDeleteKey
  std::string key;
  int record;
};

struct Scenario {
  std::string name;
  int key_length;
  char flag;
  std::vector<Op> ops;
};

// Stored entries by (caller key, suffix order) with their records; in unique
// files the record of a delete is not compared, so the caller key alone.
using Entries = std::map<std::pair<std::string, int>, int>;

class Store {
 public:
  explicit Store(bool duplicates) : dup_(duplicates) {}
  // Entries of one caller key sort by the suffix bytes: low byte first.
  std::pair<std::string, int> Id(const std::string& key, int record) const {
    return {key, dup_ ? ((record & 0xFF) << 8) | (record >> 8) : 0};
  }
  // Applies an operation; returns the error the engine must answer.
  int Apply(const Op& op) {
    auto id = Id(op.key, op.record);
    if (op.function == kWriteKey) {
      if (entries.count(id)) return kKeyExists;
      entries[id] = op.record;
      return 0;
    }
    return entries.erase(id) ? 0 : kNotFoundForDelete;
  }
  Entries entries;

 private:
  bool dup_;
};

std::string Key(int n, int length) { return NumKey(n, std::min(length, 5)); }

Scenario Ascending(int length, int n) {
  Scenario s{"ascending " + std::to_string(length), length, 'U', {}};
  for (int i = 0; i < n; ++i) s.ops.push_back({kWriteKey, Key(i, length), i + 1});
  return s;
}

Scenario Shuffled(int length, char flag, int writes, int deletes, int rewrites, uint32_t seed) {
  Scenario s{"shuffled " + std::to_string(length) + flag + " seed " + std::to_string(seed),
             length, flag, {}};
  std::mt19937 rng(seed);
  const bool dup = IsDuplicateFlag(uint8_t(flag));
  std::vector<std::pair<int, int>> written;
  for (int i = 0; i < writes; ++i) {
    int k = int(rng() % (dup ? 40 : 1000));
    int r = dup ? int(rng() % 500) + 1 : i + 1;
    s.ops.push_back({kWriteKey, Key(k, length), r});
    written.push_back({k, r});
  }
  std::shuffle(written.begin(), written.end(), rng);
  for (int i = 0; i < deletes && i < int(written.size()); ++i)
    s.ops.push_back({kDeleteKey, Key(written[i].first, length), written[i].second});
  for (int i = 0; i < rewrites; ++i)
    s.ops.push_back({kWriteKey, Key(int(rng() % 1000), length), int(rng() % 500) + 1});
  return s;
}

std::vector<std::pair<std::string, int>> Walk(Harness& h, int caller_length, bool forward) {
  std::vector<std::pair<std::string, int>> out;
  for (Answer a = h.Call(forward ? kFirst : kLast); a.error == 0;
       a = h.Call(forward ? kNext : kPrevious)) {
    out.push_back({a.key.substr(0, strnlen(a.key.data(), caller_length)), a.record});
    if (out.size() > 100000) break;
  }
  if (!forward) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::pair<std::string, int>> Listed(const Entries& e) {
  std::vector<std::pair<std::string, int>> out;
  for (auto& [id, record] : e) out.push_back({id.first, record});
  return out;
}

void ExpectNoDamage(std::vector<uint8_t>& bytes, const std::string& when) {
  check::CheckResult r = check::CheckIndex(bytes);
  ASSERT_TRUE(r.readable) << when << ": " << r.reason;
  for (const check::Problem& p : r.problems)
    if (p.category == check::Category::kDamage) ADD_FAILURE() << when << ": " << p.text;
}

// A caller key as the engine answers it: the key bytes up to the first zero.
std::string CallerKey(const std::vector<uint8_t>& key, int caller_length) {
  const char* text = reinterpret_cast<const char*>(key.data());
  return std::string(text, strnlen(text, size_t(caller_length)));
}

// Repairs `bytes` as ixcheck --repair does; it must find nothing to put back
// and leave a sound file holding `keys`.
void ExpectRepairedTo(std::vector<uint8_t>& bytes, int caller_length,
                      const std::vector<std::pair<std::string, int>>& keys,
                      const std::string& when) {
  check::RepairResult repaired = RepairAndRecover(bytes);
  ASSERT_TRUE(repaired.ok) << when << ": " << repaired.reason;
  EXPECT_EQ(repaired.recovered_keys, 0u) << when;
  check::CheckResult r = check::CheckIndex(bytes, {.collect_keys = true});
  EXPECT_TRUE(r.sound()) << when;
  std::vector<std::pair<std::string, int>> held;
  for (const check::KeyEntry& k : r.keys)
    held.push_back({CallerKey(k.key, caller_length), k.record});
  EXPECT_EQ(held, keys) << when << ": repair kept other keys than the engine walks";
}

// Reading requests on the crashed file answer from kept nodes exactly as
// descents do: the leftovers lie at the ends of nodes, where the bounds
// that a kept node carries meet them.
void ReadsAsTheDescent(const Scenario& sc, const std::vector<uint8_t>& bytes, uint32_t seed,
                       Backing backing) {
  Twins t(backing);
  t.SetContents("c.kys", bytes);
  ASSERT_EQ(t.Open("c.kys"), 0);
  for (Answer a = t.Call(0, kFirst); a.error == kOk && !::testing::Test::HasFailure();)
    a = t.Call(0, kNext);
  for (Answer a = t.Call(0, kLast); a.error == kOk && !::testing::Test::HasFailure();)
    a = t.Call(0, kPrevious);
  const int functions[] = {kNext,    kNext,     kPrevious,     kPrevious,      kNextFromKey,
                           kReadKey, kReadKeyOrNext, kFirst, kLast, kPreviousFromKey};
  std::mt19937 rng(seed);
  for (int i = 0; i < 60 && !::testing::Test::HasFailure(); ++i)
    t.Call(0, functions[rng() % std::size(functions)], Key(int(rng() % 1000), sc.key_length),
           int(rng() % 500) + 1);
}

// Checks the crashed file with a fresh engine; `before` holds what was
// acknowledged, `after` the same with the crashed request `crashed` applied.
void Verify(const Scenario& sc, std::vector<uint8_t> bytes, const Store& before, const Store& after,
            const Op& crashed, uint32_t seed, Backing backing) {
  const bool dup = IsDuplicateFlag(uint8_t(sc.flag));
  ExpectNoDamage(bytes, "after the crash");
  for (const check::LostKey& k : check::CheckIndex(bytes).stray_keys)
    EXPECT_EQ(CallerKey(k.entry.key, sc.key_length), crashed.key)
        << "a key outside the tree that it holds nowhere else, in block " << k.block;
  ReadsAsTheDescent(sc, bytes, seed, backing);
  Harness h({}, backing);
  h.SetContents("c.kys", bytes);
  ASSERT_EQ(h.Open("c.kys"), 0);
  for (auto& [id, record] : before.entries) {
    if (!after.entries.count(id)) continue;  // the crashed request's own key
    Answer a = h.Call(kReadKey, id.first, dup ? record : 0);
    ASSERT_EQ(a.error, 0) << "acknowledged key lost: " << id.first;
    ASSERT_EQ(a.record, record) << id.first;
  }
  const auto forward = Walk(h, sc.key_length, true);
  const auto backward = Walk(h, sc.key_length, false);
  const auto with = Listed(before.entries), without = Listed(after.entries);
  ASSERT_TRUE(forward == with || forward == without) << "next walks other keys";
  ASSERT_EQ(forward, backward) << "previous walks other keys than next";
  std::vector<uint8_t> repaired = bytes;
  ExpectRepairedTo(repaired, sc.key_length, forward, "repaired after the crash");

  // Go on working on the crashed file, against a model.
  Store model(dup);
  model.entries = forward == with ? before.entries : after.entries;
  std::mt19937 rng(seed);
  for (int i = 0; i < 80; ++i) {
    Op op{rng() % 3 ? kWriteKey : kDeleteKey, Key(int(rng() % 1000), sc.key_length),
          int(rng() % 500) + 1};
    if (op.function == kDeleteKey && !model.entries.empty() && rng() % 2) {
      auto it = model.entries.begin();
      std::advance(it, rng() % model.entries.size());
      op.key = it->first.first;
      op.record = it->second;
    }
    const int want = model.Apply(op);
    ASSERT_EQ(h.Call(op.function, op.key, op.record).error, want) << "further request " << i;
  }
  ASSERT_EQ(Walk(h, sc.key_length, true), Listed(model.entries));
  ASSERT_EQ(h.Call(kClose).error, 0);
  std::vector<uint8_t> after_requests = h.Contents("c.kys");
  ExpectNoDamage(after_requests, "after further requests");

  ExpectRepairedTo(after_requests, sc.key_length, Listed(model.entries),
                   "repaired after further requests");
  h.SetContents("c.kys", after_requests);
  ASSERT_EQ(h.Open("c.kys"), 0);
  EXPECT_EQ(Walk(h, sc.key_length, true), Listed(model.entries))
      << "the engine reads the repaired file";
}

void CrashEverywhere(const Scenario& sc, Backing backing) {
  SCOPED_TRACE(sc.name);
  const bool dup = IsDuplicateFlag(uint8_t(sc.flag));
  long total = 0;
  {
    Harness h({}, backing);
    h.CreateOpen("c.kys", sc.key_length, sc.flag);
    const long base = h.write_limit().attempted;
    Store store(dup);
    for (const Op& op : sc.ops) ASSERT_EQ(h.Call(op.function, op.key, op.record).error, store.Apply(op));
    total = h.write_limit().attempted - base;
  }
  for (long k = 0; k < total; ++k) {
    SCOPED_TRACE("last write reaching the file: " + std::to_string(k));
    Harness h({}, backing);
    h.CreateOpen("c.kys", sc.key_length, sc.flag);
    WriteLimit& writes = h.write_limit();
    const long base = writes.attempted;
    writes.limit = writes.writes + k;
    Store before(dup);
    for (const Op& op : sc.ops) {
      Store after = before;
      after.Apply(op);
      h.Call(op.function, op.key, op.record);
      if (writes.attempted - base > k) {
        Verify(sc, h.Contents("c.kys"), before, after, op, uint32_t(k), backing);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
        break;
      }
      before = after;
    }
  }
}

class Crash : public ::testing::TestWithParam<Backing> {};

TEST_P(Crash, AscendingWritesGrowingThreeLevels) { CrashEverywhere(Ascending(40, 160), GetParam()); }

TEST_P(Crash, ShuffledWritesAndDeletes) {
  CrashEverywhere(Shuffled(40, 'U', 120, 100, 40, 1), GetParam());
  CrashEverywhere(Shuffled(10, 'U', 200, 150, 30, 2), GetParam());
}

TEST_P(Crash, LongKeysWithTwoKeysPerNode) {
  CrashEverywhere(Shuffled(110, 'U', 60, 45, 25, 3), GetParam());
}

TEST_P(Crash, DuplicateKeys) { CrashEverywhere(Shuffled(4, 'D', 250, 200, 40, 4), GetParam()); }

TEST_P(Crash, DeleteEverythingThenRefill) {
  Scenario s = Ascending(40, 80);
  for (int i = 0; i < 80; ++i) s.ops.push_back({kDeleteKey, Key((i * 37) % 80, 40), 0});
  for (int i = 0; i < 40; ++i) s.ops.push_back({kWriteKey, Key((i * 13) % 80, 40), i + 1});
  s.name = "delete everything then refill";
  CrashEverywhere(s, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Files, Crash, ::testing::Values(Backing::kMemory, Backing::kMappedFiles),
                         BackingName);

}  // namespace
}  // namespace korvan::index::testing
