// Trees of any depth. Nodes are never merged, so patterns of ordinary use
// can leave a sound tree far deeper than the 40 levels of a write key's
// path: every key of it must stay readable. And the suite's usual pattern in
// multi-user mode, a read key that misses (and so reserves the key) followed
// by the write key of that key, must grow the tree as plain writes do.
#include <gtest/gtest.h>

#include <cstdio>

#include "index/check.h"
#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

std::string KeyName(int n, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "K%0*d", digits, n);
  return text;
}

check::CheckResult Check(Harness& h, const std::string& name) {
  return check::CheckIndex(h.bytes(name), {.collect_keys = true});
}

// Every key 1..n reads back with record n, first finds key 1, and next walks
// them all in order.
void ExpectAllReadable(Harness& h, int n, int digits) {
  for (int i = 1; i <= n; ++i) {
    Answer a = h.Call(kReadKey, KeyName(i, digits));
    ASSERT_EQ(a.error, kOk) << KeyName(i, digits);
    ASSERT_EQ(a.record, i) << KeyName(i, digits);
  }
  Answer a = h.Call(kFirst);
  ASSERT_EQ(a.error, kOk);
  for (int i = 1; i <= n; ++i) {
    ASSERT_EQ(a.record, i);
    a = h.Call(kNext);
  }
  EXPECT_EQ(a.error, kNotFound);
  EXPECT_EQ(a.record, kEndRecord);
}

struct Shape {
  int key_length;
  int keys;
};

// Single-user write, delete and write again of ascending keys: each cycle
// at the right end of the tree pushes the keys before it one level down.
// The tree gets far deeper than 41 levels and every key stays readable.
TEST(DeepTrees, EveryKeyIsReadableAtAnyDepth) {
  for (Shape shape : {Shape{20, 400}, Shape{110, 100}}) {
    SCOPED_TRACE(shape.key_length);
    Harness h;
    h.CreateOpen("deep.kys", shape.key_length, 'U');
    for (int i = 1; i <= shape.keys; ++i) {
      const std::string key = KeyName(i, 3);
      ASSERT_EQ(h.Write(key, 0), kOk) << key;
      ASSERT_EQ(h.Erase(key), kOk) << key;
      ASSERT_EQ(h.Write(key, i), kOk) << key;
    }
    ExpectAllReadable(h, shape.keys, 3);
    ASSERT_EQ(h.Call(kClose).error, kOk);
    check::CheckResult r = Check(h, "deep.kys");
    EXPECT_TRUE(r.sound());
    EXPECT_GT(r.counts.height, 41u);
    ASSERT_EQ(h.Open("deep.kys"), kOk);
    ExpectAllReadable(h, shape.keys, 3);
    // Rewrite record and delete key reach the deepest keys too.
    EXPECT_EQ(h.Call(kRewriteRecord, KeyName(1, 3), 7).error, kOk);
    EXPECT_EQ(h.Call(kReadKey, KeyName(1, 3)).record, 7);
  }
}

// Multi-user read key (a miss: the key is reserved) then write key of the
// same key, for ascending keys. The write stores its record in the
// reservation's place, so the file ends exactly as plain ascending writes
// leave it: a tree of ordinary height, every key readable, no 12.
TEST(DeepTrees, ReadThenWriteInMultiUserModeGrowsAsPlainWrites) {
  for (Shape shape : {Shape{20, 5000}, Shape{110, 500}}) {
    SCOPED_TRACE(shape.key_length);
    Harness plain;
    plain.CreateOpen("plain.kys", shape.key_length, 'U');
    for (int i = 1; i <= shape.keys; ++i) ASSERT_EQ(plain.Write(KeyName(i, 4), i), kOk);
    ASSERT_EQ(plain.Call(kClose).error, kOk);

    Harness h({.channels = 15, .multi_user = true});
    h.CreateOpen("shared.kys", shape.key_length, 'U');
    for (int i = 1; i <= shape.keys; ++i) {
      const std::string key = KeyName(i, 4);
      ASSERT_EQ(h.Call(kReadKey, key).error, kNotFound) << key;
      Answer a = h.Call(kWriteKey, key, i);
      ASSERT_EQ(a.error, kOk) << key;
      ASSERT_EQ(a.record, i) << key;
      ASSERT_EQ(a.key.substr(0, key.size()), key);
    }
    ExpectAllReadable(h, shape.keys, 4);
    ASSERT_EQ(h.Call(kClose).error, kOk);

    check::CheckResult r = Check(h, "shared.kys");
    EXPECT_TRUE(r.sound());
    EXPECT_EQ(r.counts.height, Check(plain, "plain.kys").counts.height);
    EXPECT_LE(r.counts.height, shape.key_length == 20 ? 6u : 10u);
    EXPECT_EQ(h.bytes("shared.kys"), plain.bytes("plain.kys"));
  }
}

// Read key or next reserves too; a reservation that another request of the
// same channel overtakes is removed as before, and a write of another key
// does not take the reservation's place.
TEST(DeepTrees, OnlyTheWriteOfTheReservedKeyTakesItsPlace) {
  Harness h({.channels = 15, .multi_user = true});
  h.CreateOpen("r.kys", 5, 'U');
  ASSERT_EQ(h.Write("bbbbb", 2), kOk);
  Answer a = h.Call(kReadKeyOrNext, "aaaaa");
  EXPECT_EQ(a.error, kOk);
  EXPECT_EQ(a.key, "bbbbb");
  EXPECT_EQ(h.Write("aaaaa", 1), kOk);
  EXPECT_EQ(h.Call(kReadKey, "aaaaa").record, 1);

  EXPECT_EQ(h.Call(kReadKey, "ccccc").error, kNotFound);
  EXPECT_EQ(h.Write("ddddd", 4), kOk);  // the reservation of ccccc goes
  EXPECT_EQ(h.Call(kReadKey, "ccccc").error, kNotFound);  // reserved again
  EXPECT_EQ(h.Write("ccccc", 3), kOk);
  EXPECT_EQ(h.Call(kReadKey, "ccccc").record, 3);
  const char* order[] = {"aaaaa", "bbbbb", "ccccc", "ddddd"};
  a = h.Call(kFirst);
  for (int i = 0; i < 4; ++i, a = h.Call(kNext)) {
    EXPECT_EQ(a.key, order[i]);
    EXPECT_EQ(a.record, i + 1);
  }
  EXPECT_EQ(a.error, kNotFound);
  ASSERT_EQ(h.Call(kClose).error, kOk);
  check::CheckResult r = Check(h, "r.kys");
  EXPECT_TRUE(r.sound());
  EXPECT_EQ(r.counts.keys, 4u);
}

}  // namespace
}  // namespace korvan::index::testing
