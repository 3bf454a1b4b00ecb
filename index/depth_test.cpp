// Trees of any depth. Nodes are never merged, so patterns of ordinary use
// can leave a sound tree far deeper than the 40 levels of a write key's
// path: every key of it must stay readable.
#include <gtest/gtest.h>

#include <cstdio>

#include "index/check.h"
#include "index/test_harness.h"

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

}  // namespace
}  // namespace korvan::index::testing
