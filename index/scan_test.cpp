// Key text scan: scan first and scan next find keys containing a text.
#include <gtest/gtest.h>

#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

class Scanning : public ::testing::Test {
 protected:
  void SetUp() override {
    h.CreateOpen("s.kys", 8, 'U');
    const char* keys[] = {"APPLE", "BANANA", "CHERRY", "DATE", "NANA", "PAPAYA", "ZZZZZZZB"};
    int r = 1;
    for (const char* k : keys) ASSERT_EQ(h.Write(k, r++), 0);
  }
  std::string Key(const Answer& a) { return std::string(a.key.c_str()); }
  Harness h;
};

TEST_F(Scanning, ScanFirstAndNextWalkTheMatchesThenWrapAround) {
  Answer a = h.Call(kScanFirst, "AN");
  EXPECT_EQ(a.error, kNotFound) << "a scan always ends with 4";
  EXPECT_EQ(Key(a), "BANANA");
  EXPECT_EQ(a.record, 2);
  a = h.Call(kScanNext, "AN");
  EXPECT_EQ(Key(a), "NANA");
  a = h.Call(kScanNext, "AN");
  EXPECT_EQ(a.key, std::string(8, '\0')) << "no further match: zeros";
  EXPECT_EQ(a.record, 0);
  EXPECT_EQ(Key(h.Call(kScanNext, "AN")), "BANANA") << "after the end it starts again";
}

TEST_F(Scanning, PatternTable) {
  struct Case {
    std::string pattern;
    std::string first;
  } cases[] = {
      {"", "APPLE"},          // a zero first byte matches every key
      {"PA", "PAPAYA"},       // twice in one key: returned once
      {"YA", "PAPAYA"},
      {"ATE", "DATE"},
      {"ZZB", "ZZZZZZZB"},    // first byte found early, match later
      {"BX", ""},             // no match
      {"BB", ""},             // longer than what remains after the last B
      {"EE", ""},
  };
  for (const Case& c : cases) {
    Answer a = h.Call(kScanFirst, c.pattern);
    EXPECT_EQ(Key(a), c.first) << c.pattern;
    if (!c.first.empty()) {
      EXPECT_NE(Key(h.Call(kScanNext, c.pattern)), c.first) << "returned once: " << c.pattern;
    }
  }
}

TEST_F(Scanning, EmptyPatternStepsThroughEveryKey) {
  std::vector<std::string> seen;
  for (Answer a = h.Call(kScanFirst, ""); a.key[0] != 0; a = h.Call(kScanNext, ""))
    seen.push_back(Key(a));
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen.front(), "APPLE");
  EXPECT_EQ(seen.back(), "ZZZZZZZB");
}

TEST_F(Scanning, NextContinuesAfterTheScanResult) {
  ASSERT_EQ(Key(h.Call(kScanFirst, "ERR")), "CHERRY");
  EXPECT_EQ(Key(h.Call(kNext)), "DATE");
  ASSERT_EQ(h.Call(kScanFirst, "QQ").key[0], 0);
  EXPECT_EQ(Key(h.Call(kNext)), "APPLE") << "after the end: from the smallest key";
}

TEST_F(Scanning, ScanPositionIsSeparateFromTheCurrentPosition) {
  ASSERT_EQ(Key(h.Call(kScanFirst, "AN")), "BANANA");
  ASSERT_EQ(Key(h.Call(kReadKey, "PAPAYA")), "PAPAYA");
  EXPECT_EQ(Key(h.Call(kScanNext, "AN")), "NANA");
}

TEST(ScanningDuplicates, ResultKeepsItsSuffixAndTheCallersLength) {
  Harness h;
  h.CreateOpen("d.kys", 4, 'D');
  ASSERT_EQ(h.Write("ABCD", 0x0102), 0);
  Answer a = h.Call(kScanFirst, "BC");
  EXPECT_EQ(h.block().key_length, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.block().key_out), 6),
            std::string("ABCD\x02\x01", 6));
  EXPECT_EQ(a.record, 0x0102);
}

}  // namespace
}  // namespace korvan::index::testing
