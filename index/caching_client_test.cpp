// Multi-user mode between machines whose network file system client keeps
// pages and sizes across the header lock (testing/caching_client_file_api.h):
// what one machine acknowledged, the other reads, as long as the client lets
// the engine drop its pages after the lock and learn a grown size; where the
// size never shows, the request fails rather than answering from stale bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "index/check.h"
#include "index/engine.h"
#include "index/grown_read.h"
#include "index/memory_file_api.h"
#include "index/testing/caching_client_file_api.h"

namespace korvan::index {
namespace {

using testing::CachingClientFileApi;

// ReadGrownBytes: a file grown by another machine's handle, read through a
// client that learns the new size at its n-th refresh (0: never).
TEST(ReadGrownBytes, RefreshesTheSizeUntilTheBytesShowWithinABound) {
  struct Case {
    int refreshes_to_learn;
    ssize_t want;
    int refreshes;
  };
  for (const Case& c : {Case{1, 256, 1}, Case{3, 256, 3}, Case{0, 0, kGrowthRefreshes}}) {
    MemoryFileApi server;
    CachingClientFileApi client(server);
    client.set_refreshes_to_learn_size(c.refreshes_to_learn);
    const int reader = client.Open("f", true, true);
    const int other = server.Open("f", false, true);
    uint8_t block[256];
    std::memset(block, 'x', sizeof block);
    ASSERT_TRUE(server.WriteAt(other, 0, block, sizeof block));
    uint8_t got[256] = {};
    EXPECT_EQ(ReadGrownBytes(client, reader, 0, got, sizeof got), c.want) << c.refreshes_to_learn;
    EXPECT_EQ(client.refreshes(), c.refreshes) << c.refreshes_to_learn;
    if (c.want == 256) {
      EXPECT_EQ(std::memcmp(got, block, sizeof got), 0);
    }
  }
}

TEST(ReadGrownBytes, AFileLayerWithoutAKeptSizeReadsOnce) {
  MemoryFileApi files;
  const int h = files.Open("f", true, true);
  ASSERT_TRUE(files.WriteAt(h, 0, "abc", 3));
  uint8_t got[8];
  EXPECT_EQ(ReadGrownBytes(files, h, 0, got, sizeof got), 3) << "the short read stands";
}

// One machine: its own client of the shared files, its own engine (host)
// in multi-user mode, with one channel open on the file.
class Machine {
 public:
  explicit Machine(MemoryFileApi& server)
      : client_(server), engine_(client_, {.channels = 4, .multi_user = true}) {}

  CachingClientFileApi& client() { return client_; }
  int Call(int fn, const std::string& key, int record, int* record_out = nullptr) {
    b_.function = int16_t(fn);
    std::memset(b_.key_in, 0, sizeof b_.key_in);
    std::memcpy(b_.key_in, key.data(), key.size());
    b_.record_in = int16_t(record);
    engine_.Dispatch(b_);
    if (record_out) *record_out = uint16_t(b_.record_out);
    return b_.error;
  }
  std::string key_out() const { return std::string(reinterpret_cast<const char*>(b_.key_out), 6); }
  int Open(const std::string& name) {
    std::memset(b_.file_name, 0, sizeof b_.file_name);
    std::memcpy(b_.file_name, name.data(), name.size());
    b_.channel = 0;
    return Call(kOpen, "", 0);
  }

 private:
  CachingClientFileApi client_;
  Engine engine_;
  RequestBlock b_;
};

std::string Key(char machine, int i) { return std::string(1, machine) + std::to_string(10000 + i); }

struct Outcome {
  int wrong = 0;        // answers that contradict what the other machine acknowledged
  int read_failed = 0;  // 25
  bool sound = false;
};

// Machines A and B take turns on one file of 6-byte keys, each with the
// suite's pattern (read key that misses, then write key), a delete after
// every fifth key, and reads of the other's keys just acknowledged. The
// file grows by a block every few keys, so most reads of new blocks come
// after the other machine grew the file.
Outcome TakeTurns(void (*configure)(CachingClientFileApi&)) {
  MemoryFileApi server;
  Machine a(server), b(server);
  configure(a.client());
  configure(b.client());
  Outcome out;
  {
    // Create through a plain engine (any machine would do).
    Engine creator(server, {});
    RequestBlock blk;
    std::memcpy(blk.file_name, "S.KYS", 5);
    blk.key_length = 6;
    blk.duplicate_flag = 'U';
    blk.function = kCreate;
    creator.Dispatch(blk);
    EXPECT_EQ(blk.error, 0);
  }
  EXPECT_EQ(a.Open("S.KYS"), 0);
  EXPECT_EQ(b.Open("S.KYS"), 0);
  std::map<std::string, int> acknowledged;
  auto expect = [&](Machine& m, const std::string& key) {
    int record = 0;
    const int e = m.Call(kReadKeyOrNext, key, 0, &record);
    if (e == kReadFailed) {
      ++out.read_failed;
      return;
    }
    auto it = acknowledged.find(key);
    const bool right = it == acknowledged.end() ? e != 0 || record != 0 : e == 0 && record == it->second;
    if (!right) ++out.wrong;
  };
  for (int i = 0; i < 150; ++i) {
    for (auto [m, other, name] : {std::tuple{&a, &b, 'A'}, std::tuple{&b, &a, 'B'}}) {
      const std::string key = Key(name, i);
      const int miss = m->Call(kReadKey, key, 0);
      const int wrote = m->Call(kWriteKey, key, i + 1);
      if (miss == kNotFound && wrote == 0) acknowledged[key] = i + 1;
      if (i % 5 == 4 && m->Call(kDeleteKey, Key(name, i - 2), 0) == 0) acknowledged.erase(Key(name, i - 2));
      expect(*other, key);
      expect(*other, Key(name, i - 2));
    }
  }
  // Both machines walk the whole file: the acknowledged keys, nothing else.
  for (Machine* m : {&a, &b}) {
    std::map<std::string, int> walked;
    int record = 0, e = m->Call(kFirst, "", 0, &record);
    for (; e == 0; e = m->Call(kNext, "", 0, &record)) walked[m->key_out()] = record;
    if (e == kReadFailed)
      ++out.read_failed;
    else if (walked != acknowledged)
      ++out.wrong;
  }
  out.sound = check::CheckIndex(server.file("S.KYS")).sound();
  return out;
}

TEST(CachingClient, WhatOneMachineAcknowledgedTheOtherReads) {
  const Outcome out = TakeTurns([](CachingClientFileApi&) {});
  EXPECT_EQ(out.wrong, 0);
  EXPECT_EQ(out.read_failed, 0);
  EXPECT_TRUE(out.sound);
}

TEST(CachingClient, ASizeLearntOnlyAfterSomeRefreshesStillReadsEverything) {
  const Outcome out = TakeTurns([](CachingClientFileApi& c) { c.set_refreshes_to_learn_size(3); });
  EXPECT_EQ(out.wrong, 0);
  EXPECT_EQ(out.read_failed, 0);
  EXPECT_TRUE(out.sound);
}

// A client that never shows the grown size: requests that need the new
// blocks fail with 25; none answers as if the key were missing.
TEST(CachingClient, ASizeThatNeverShowsFailsTheReadInsteadOfAnsweringWrong) {
  const Outcome out = TakeTurns([](CachingClientFileApi& c) { c.set_refreshes_to_learn_size(0); });
  EXPECT_GT(out.read_failed, 0);
  EXPECT_EQ(out.wrong, 0);
}

// The same turns over a client whose pages outlive the lock: answers go
// wrong, which is what the drop after the lock prevents.
TEST(CachingClient, PagesKeptAcrossTheLockGiveWrongAnswers) {
  const Outcome out = TakeTurns([](CachingClientFileApi& c) { c.set_ignores_revalidate(true); });
  EXPECT_GT(out.wrong, 0);
}

}  // namespace
}  // namespace korvan::index
