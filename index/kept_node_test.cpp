// What single-user channels keep between requests (the node where the last
// read stopped, the blocks whose children were checked): answers from it
// must be those of an engine that keeps nothing, byte for byte, on sound and
// damaged files alike, and every change to the file through any channel
// must drop it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

// Opens the twins' file on channels 1 and 2; on real files channel 2 goes
// through a second name of the same file (a hard link), so that only the
// file's identity tells the two apart.
void OpenTwice(Twins& t, Backing backing) {
  ASSERT_EQ(t.Open("t.kys", 1), 0);
  std::string second = "t.kys";
  if (backing != Backing::kMemory) {
    second = "u.kys";
    for (Harness* h : {&t.kept(), &t.plain()})
      ASSERT_EQ(link(h->disk().PathOf("t.kys").c_str(), h->disk().PathOf(second).c_str()), 0);
  }
  ASSERT_EQ(t.Open(second, 2), 0);
}

// Random requests on two channels of one file, weighted towards next and
// previous and their from-key forms (often from the key the channel stands
// on), with writes, deletes and rewrites on either channel in between. Each
// channel has its own header copy, read at open, so the writes of one
// through a stale copy damage the tree for the other: damaged trees come up
// on their own.
void RunTwins(const Workload& w, uint32_t seed, Backing backing) {
  SCOPED_TRACE("seed " + std::to_string(seed) + " length " + std::to_string(w.key_length) +
               w.flag);
  std::mt19937 rng(seed);
  Twins t(backing);
  ASSERT_EQ(t.Create("t.kys", w.key_length, w.flag), 0);
  OpenTwice(t, backing);
  if (::testing::Test::HasFatalFailure()) return;
  const int functions[] = {kNext,     kNext,           kNext,          kPrevious,
                           kPrevious, kNextFromKey,    kNextFromKey,   kPreviousFromKey,
                           kReadKey,  kReadKeyOrNext,  kFirst,         kLast,
                           kWriteKey, kWriteKey,       kDeleteKey,     kRewriteRecord,
                           kScanFirst, kScanNext};
  std::string stood[3];  // the key each channel last answered
  for (int i = 0; i < w.requests; ++i) {
    const int channel = 1 + int(rng() % 2);
    int fn = functions[rng() % std::size(functions)];
    if (i < w.requests / 4) fn = rng() % 4 ? kWriteKey : fn;  // grow a tree of several levels
    std::string key = RandomKey(rng, w.alphabet, std::min(w.key_length, 6));
    if ((fn == kNextFromKey || fn == kPreviousFromKey) && rng() % 2) key = stood[channel];
    const uint16_t record = uint16_t(rng() % 8);
    if (rng() % 300 == 0) {
      t.Call(channel, kClose);
      t.Open(channel == 1 || backing == Backing::kMemory ? "t.kys" : "u.kys", channel);
    }
    const Answer a = t.Call(channel, fn, key, record);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "request " << i;
      return;
    }
    if (a.error == kOk) stood[channel] = a.key;
  }
  for (int channel : {1, 2}) t.Call(channel, kClose);
  EXPECT_EQ(t.kept().Contents("t.kys"), t.plain().Contents("t.kys"));
}

class KeptNodes : public ::testing::TestWithParam<Backing> {};

TEST_P(KeptNodes, AnswerAsTheDescentOnTwoChannelsOfOneFile) {
  const Workload workloads[] = {
      {40, 'U', 4, 3000}, {110, 'D', 3, 2000}, {10, 'U', 5, 4000},
      {3, 'd', 6, 3000},  {1, 'U', 30, 1500},
  };
  uint32_t seed = 1;
  for (const Workload& w : workloads)
    for (int round = 0; round < 3; ++round) RunTwins(w, seed++, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Files, KeptNodes,
                         ::testing::Values(Backing::kMemory, Backing::kMappedFiles,
                                           Backing::kPreadFiles),
                         BackingName);

// "k0000", "k0010", ...: the keys of the fixtures below, ten apart.
std::string K(int n) { return "k" + NumKey(n, 4); }

// Keys of 40 bytes, five to a node, written in ascending order: every leaf
// keeps four keys, block 2 the first four (K(0) to K(30)).
std::vector<uint8_t> Ascending(int keys) {
  Harness h;
  h.CreateOpen("t.kys", 40, 'U');
  for (int i = 0; i < keys; ++i) EXPECT_EQ(h.Write(K(i * 10), i + 1), 0);
  EXPECT_EQ(h.Call(kClose).error, 0);
  return h.bytes("t.kys");
}

// Next, previous and their from-key forms from every stored key and from
// the keys between them, each after a request that leaves the channel
// standing on a key with the node it stopped at kept: from that key and
// from keys farther off (on a damaged file the path to a key may lead
// through a node that a key farther off misses); then whole walks.
void WalkEverywhere(Twins& t, int keys) {
  std::vector<std::string> from;
  for (int i = 0; i <= keys; ++i) {
    from.push_back(K(i * 10));
    from.push_back(K(i * 10 + 5));
  }
  for (size_t a = 0; a < from.size() && !::testing::Test::HasFailure(); ++a) {
    for (int fn : {kNext, kPrevious, kNextFromKey, kPreviousFromKey}) {
      t.Call(1, kReadKeyOrNext, from[a]);
      t.Call(1, fn, from[a]);
      t.Call(1, fn == kNext || fn == kNextFromKey ? kNext : kPrevious);
    }
    for (size_t b = a % 7; b < from.size(); b += 7) {
      t.Call(1, kReadKeyOrNext, from[a]);
      t.Call(1, kNextFromKey, from[b]);
      t.Call(1, kPreviousFromKey, from[a]);
      t.Call(1, kPreviousFromKey, from[b]);
    }
  }
  for (Answer a = t.Call(1, kFirst); a.error == kOk && !::testing::Test::HasFailure();)
    a = t.Call(1, kNext);
  for (Answer a = t.Call(1, kLast); a.error == kOk && !::testing::Test::HasFailure();)
    a = t.Call(1, kPrevious);
}

// Inner nodes whose keys are out of order: a key that a descent passes, or
// stops at, lies beyond the bounds that the separators give the node below
// (or two keys of the root change places). A kept node whose bounds alone
// decided which keys it may answer for would answer differently than the
// descent here.
TEST(KeptNodesOnDamagedFiles, InnerKeysOutOfOrderAnswerAsTheDescent) {
  const int keys = 120;  // three levels, the root holding at least three keys
  const std::vector<uint8_t> sound = Ascending(keys);
  const size_t l = 40;
  auto at = [](std::vector<uint8_t>& f, uint16_t block) { return f.data() + (block - 1) * kBlockSize; };
  std::vector<uint8_t> copy = sound;
  const uint16_t root = GetWord(copy.data() + header::kRoot);
  const uint16_t count = GetWord(at(copy, root) + 2);
  ASSERT_GE(count, 3);
  auto key = [&](uint16_t block, int slot) { return at(copy, block) + 4 + slot * l; };
  auto child = [&](uint16_t block, int j) { return GetWord(at(copy, block) + 4 + 5 * l + 6 * j); };
  const uint16_t second = child(root, 1), third = child(root, 2);
  const uint16_t second_count = GetWord(at(copy, second) + 2);
  const uint16_t third_count = GetWord(at(copy, third) + 2);
  ASSERT_GE(second_count, 3);
  ASSERT_GE(third_count, 3);
  // Swaps two key slots of a block, or sets one to another block's key
  // (records stay with their slots).
  auto swapped = [&](uint16_t block, int a, int b) {
    std::vector<uint8_t> f = sound;
    std::swap_ranges(at(f, block) + 4 + a * l, at(f, block) + 4 + (a + 1) * l,
                     at(f, block) + 4 + b * l);
    return f;
  };
  auto set = [&](uint16_t block, int slot, const uint8_t* value) {
    std::vector<uint8_t> f = sound;
    std::memcpy(at(f, block) + 4 + slot * l, value, l);
    return f;
  };
  const std::vector<uint8_t> damaged[] = {
      swapped(root, 0, 1),
      swapped(root, 0, count - 1),
      swapped(root, 1, count - 1),
      swapped(second, 0, 1),
      swapped(second, 0, second_count - 1),
      swapped(second, 1, second_count - 1),
      // A key above the node's upper bound that a descent stops at, and
      // one below its lower bound that a descent passes.
      set(second, 1, key(root, 2)),
      set(third, third_count - 2, key(root, 0)),
  };
  for (const std::vector<uint8_t>& f : damaged) {
    for (Backing backing : {Backing::kMemory, Backing::kMappedFiles}) {
      Twins t(backing);
      t.SetContents("t.kys", f);
      ASSERT_EQ(t.Open("t.kys", 1), 0);
      WalkEverywhere(t, keys);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A change through one channel reaches what another channel of the same
// file answers next, however the change was made.
TEST(KeptNodes, EveryChangeToTheFileDropsThem) {
  struct Case {
    const char* what;
    std::function<void(Twins&)> change;  // on channel 2
    std::string next;  // channel 1's next after K(20), from its kept block 2
    int record;
  } cases[] = {
      {"write key", [](Twins& t) { t.Call(2, kWriteKey, K(25), 99); }, K(25), 99},
      {"delete key", [](Twins& t) { t.Call(2, kDeleteKey, K(30)); }, K(40), 5},
      {"rewrite record", [](Twins& t) { t.Call(2, kRewriteRecord, K(30), 77); }, K(30), 77},
      // Block 2 is the new empty root; channel 1's header copy still leads
      // through the old tree to it.
      {"create over the file", [](Twins& t) { t.Create("t.kys", 40, 'U'); }, K(40), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Twins t(Backing::kMemory);
    t.SetContents("t.kys", Ascending(60));
    ASSERT_EQ(t.Open("t.kys", 1), 0);
    ASSERT_EQ(t.Open("t.kys", 2), 0);
    ASSERT_EQ(t.Call(1, kReadKey, K(10)).error, 0);
    ASSERT_EQ(t.Call(1, kNext).key.substr(0, 5), K(20));  // keeps block 2
    c.change(t);
    const Answer a = t.Call(1, kNext);
    EXPECT_EQ(a.error, kOk);
    EXPECT_EQ(a.key.substr(0, 5), c.next);
    EXPECT_EQ(a.record, c.record);
  }
}

// The file is one file whatever name opened it: channels on two names of
// it (a hard link) see each other's changes.
TEST(KeptNodes, AreDroppedByTheFileNotByItsName) {
  for (Backing backing : {Backing::kMappedFiles, Backing::kPreadFiles}) {
    Harness h({}, backing);
    h.SetContents("t.kys", Ascending(60));
    ASSERT_EQ(link(h.disk().PathOf("t.kys").c_str(), h.disk().PathOf("u.kys").c_str()), 0);
    ASSERT_EQ(h.Open("t.kys", 1), 0);
    ASSERT_EQ(h.Open("u.kys", 2), 0);
    h.block().channel = 1;
    ASSERT_EQ(h.Call(kReadKeyOrNext, K(10)).error, 0);  // keeps block 2
    h.block().channel = 2;
    ASSERT_EQ(h.Write(K(15), 99), 0);
    h.block().channel = 1;
    const Answer a = h.Call(kNext);
    EXPECT_EQ(a.key.substr(0, 5), K(15));
    EXPECT_EQ(a.record, 99);
  }
}

// A delete that fails after its first write (the released block's free mark
// cannot be written) has changed the file all the same: the parent no longer
// links the emptied block, which still holds its key on file.
TEST(KeptNodes, ARequestThatFailsAfterItsFirstWriteDropsThemToo) {
  Harness h;
  h.CreateOpen("a.kys", 3, 'U');
  for (int i = 0; i < 28; ++i) ASSERT_EQ(h.Write(NumKey(i), i + 1), 0);
  ASSERT_EQ(h.Open("a.kys", 2), 0);
  // The root holds 026; block 3, its right child, the single greatest key.
  h.block().channel = 0;
  ASSERT_EQ(h.Call(kLast).key, NumKey(27));
  h.block().channel = 2;
  h.faults().set_fault_hook([](const FileCall& call) {
    return call.op == FileOp::kWrite && call.offset == 2 * 256 && call.length == 4 ? EIO : 0;
  });
  EXPECT_EQ(h.Erase(NumKey(27)), kWriteFailed);
  h.faults().set_fault_hook(nullptr);
  h.block().channel = 0;
  EXPECT_EQ(h.Call(kPreviousFromKey, NumKey(28)).key, NumKey(26));
}

// What keeping buys: a walk reads a node where it enters a new one, not
// every level for every key.
TEST(KeptNodes, AWalkReadsFarFewerNodesThanItsDescents) {
  long reads[2] = {};
  for (const bool keep : {true, false}) {
    Harness h({.keep_positions = keep});
    h.SetContents("t.kys", Ascending(400));
    ASSERT_EQ(h.Open("t.kys"), 0);
    long& n = reads[keep ? 0 : 1];
    h.faults().set_fault_hook([&n](const FileCall& call) {
      n += call.op == FileOp::kRead;
      return 0;
    });
    int walked = 0;
    for (Answer a = h.Call(kFirst); a.error == kOk; a = h.Call(kNext)) ++walked;
    for (Answer a = h.Call(kLast); a.error == kOk; a = h.Call(kPrevious)) ++walked;
    EXPECT_EQ(walked, 800);
  }
  EXPECT_LT(reads[0] * 2, reads[1]) << "kept " << reads[0] << ", descending " << reads[1];
}

// Multi-user mode keeps nothing between requests: another program's write
// shows in the next answer.
TEST(KeptNodes, MultiUserModeKeepsNone) {
  MemoryFileApi files;
  files.file("t.kys") = Ascending(60);
  Engine reader(files, {.multi_user = true}), writer(files, {.multi_user = true});
  RequestBlock r, w;
  auto call = [](Engine& e, RequestBlock& b, int fn, const std::string& key, int record) {
    b.function = int16_t(fn);
    std::memset(b.key_in, 0, sizeof b.key_in);
    std::memcpy(b.key_in, key.data(), key.size());
    b.record_in = int16_t(record);
    e.Dispatch(b);
    EXPECT_EQ(b.error, 0) << "function " << fn;
    return std::string(reinterpret_cast<const char*>(b.key_out), 5);
  };
  for (RequestBlock* b : {&r, &w}) std::memcpy(b->file_name, "t.kys", 5);
  call(reader, r, kOpen, "", 0);
  call(writer, w, kOpen, "", 0);
  EXPECT_EQ(call(reader, r, kReadKey, K(10), 0), K(10));
  EXPECT_EQ(call(reader, r, kNext, "", 0), K(20));
  call(writer, w, kWriteKey, K(25), 99);
  EXPECT_EQ(call(reader, r, kNext, "", 0), K(25));
  EXPECT_EQ(r.record_out, 99);
}

}  // namespace
}  // namespace korvan::index::testing
