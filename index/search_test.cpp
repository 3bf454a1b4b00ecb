// The reading functions: read key, read key or next, next, previous, first,
// last, next and previous from a key, rewrite record, and current positions.
#include <gtest/gtest.h>

#include "index/testing/harness.h"

namespace korvan::index::testing {
namespace {

const std::string kZeros(3, '\0');
const std::string kHigh(3, '\xFF');

// Keys 010, 020, ... 500 with record = the number: 50 keys of 27 per node
// in two levels.
class Reading : public ::testing::Test {
 protected:
  void SetUp() override {
    h.CreateOpen("r.kys", 3, 'U');
    for (int n = 10; n <= 500; n += 10) ASSERT_EQ(h.Write(NumKey(n), n), 0);
    ASSERT_EQ(h.Call(kClose).error, 0);
    ASSERT_EQ(h.HeaderWord("r.kys", header::kHighestBlock), 4) << "a root (270) over two leaves";
    ASSERT_EQ(h.Open("r.kys"), 0);
  }
  Harness h;
};

TEST_F(Reading, AnswersFromAKey) {
  struct Case {
    int function;
    std::string key;
    int error;
    std::string answer;
    int record;
  } cases[] = {
      {kReadKey, "250", 0, "250", 250},
      {kReadKey, "255", 4, kZeros, 0},
      {kReadKeyOrNext, "250", 0, "250", 250},
      {kReadKeyOrNext, "255", 0, "260", 260},
      {kReadKeyOrNext, "000", 0, "010", 10},
      {kReadKeyOrNext, "501", 4, kHigh, kEndRecord},
      {kNextFromKey, "250", 0, "260", 260},
      {kNextFromKey, "255", 0, "260", 260},
      {kNextFromKey, "270", 0, "280", 280},  // across a separator
      {kNextFromKey, "500", 4, kHigh, kEndRecord},
      {kPreviousFromKey, "250", 0, "240", 240},
      {kPreviousFromKey, "255", 0, "250", 250},
      {kPreviousFromKey, "280", 0, "270", 270},
      {kPreviousFromKey, "010", 4, kZeros, 0},
      {kFirst, "", 0, "010", 10},
      {kLast, "", 0, "500", 500},
      {kRewriteRecord, "255", 4, kZeros, 0},
  };
  for (const Case& c : cases) {
    Answer a = h.Call(c.function, c.key, 0);
    EXPECT_EQ(a.error, c.error) << c.function << " " << c.key;
    EXPECT_EQ(a.key, c.answer) << c.function << " " << c.key;
    EXPECT_EQ(a.record, c.record) << c.function << " " << c.key;
  }
}

TEST_F(Reading, NextAndPreviousWalkEveryKeyFromTheEnds) {
  ASSERT_EQ(h.Call(kFirst).key, "010");
  for (int n = 20; n <= 500; n += 10) ASSERT_EQ(h.Call(kNext).key, NumKey(n));
  Answer end = h.Call(kNext);
  EXPECT_EQ(end.error, kNotFound);
  EXPECT_EQ(end.key, kHigh);
  EXPECT_EQ(end.record, kEndRecord);
  EXPECT_EQ(h.Call(kNext).key, kHigh) << "past the end, next returns the end marker again";
  EXPECT_EQ(h.Call(kPrevious).key, "500") << "previous after the end marker is the last key";

  ASSERT_EQ(h.Call(kLast).key, "500");
  for (int n = 490; n >= 10; n -= 10) ASSERT_EQ(h.Call(kPrevious).key, NumKey(n));
  Answer start = h.Call(kPrevious);
  EXPECT_EQ(start.error, kNotFound);
  EXPECT_EQ(start.key, kZeros);
  EXPECT_EQ(h.Call(kNext).key, "010") << "next after the zero key is the first key";
}

TEST_F(Reading, ReadMissPositionsTheChannelAtTheRequestedKey) {
  ASSERT_EQ(h.Call(kReadKey, "255").error, kNotFound);
  EXPECT_EQ(h.Call(kNext).key, "260");
  ASSERT_EQ(h.Call(kReadKey, "255").error, kNotFound);
  EXPECT_EQ(h.Call(kPrevious).key, "250");
}

TEST_F(Reading, WritesAndDeletesDoNotMoveThePosition) {
  ASSERT_EQ(h.Call(kReadKey, "100").error, 0);
  ASSERT_EQ(h.Write("105", 1), 0);
  ASSERT_EQ(h.Erase("110"), 0);
  EXPECT_EQ(h.Call(kNext).key, "105");
  EXPECT_EQ(h.Call(kNext).key, "120");
}

TEST_F(Reading, PositionsArePerChannel) {
  ASSERT_EQ(h.Open("r.kys"), 0);
  const int second = h.block().channel;
  ASSERT_EQ(h.Call(kReadKey, "300").error, 0);
  h.block().channel = 0;
  ASSERT_EQ(h.Call(kReadKey, "100").error, 0);
  h.block().channel = int16_t(second);
  EXPECT_EQ(h.Call(kNext).key, "310");
  h.block().channel = 0;
  EXPECT_EQ(h.Call(kNext).key, "110");
}

TEST_F(Reading, RewriteRecordReturnsTheOldRecordAndStoresTheNew) {
  Answer a = h.Call(kRewriteRecord, "270", 7);
  EXPECT_EQ(a.error, 0);
  EXPECT_EQ(a.record, 270);
  EXPECT_EQ(h.Call(kReadKey, "270").record, 7);
  ASSERT_EQ(h.Call(kClose).error, 0);
  ASSERT_EQ(h.Open("r.kys"), 0);
  EXPECT_EQ(h.Call(kReadKey, "270").record, 7) << "the node was written";
}

TEST(ReadingEmpty, EveryReadEndsWith4) {
  Harness h;
  h.CreateOpen("e.kys", 3, 'U');
  const std::string zeros(3, '\0'), high(3, '\xFF');
  struct Case {
    int function;
    std::string key;
    int record;
  } cases[] = {{kFirst, high, kEndRecord}, {kLast, zeros, 0},     {kNext, high, kEndRecord},
               {kPrevious, zeros, 0},      {kReadKey, zeros, 0}, {kReadKeyOrNext, high, kEndRecord}};
  for (const Case& c : cases) {
    Answer a = h.Call(c.function, "abc");
    EXPECT_EQ(a.error, kNotFound) << c.function;
    EXPECT_EQ(a.key, c.key) << c.function;
    EXPECT_EQ(a.record, c.record) << c.function;
  }
}

TEST(ReadingExtremes, AllZeroAndAllHighKeys) {
  Harness h;
  h.CreateOpen("x.kys", 3, 'U');
  const std::string zeros(3, '\0'), high(3, '\xFF');
  ASSERT_EQ(h.Write(zeros, 1), 0);
  ASSERT_EQ(h.Write("mmm", 2), 0);
  ASSERT_EQ(h.Write(high, 3), 0);

  EXPECT_EQ(h.Call(kReadKey, zeros).record, 1) << "read key finds the zero key";
  EXPECT_EQ(h.Call(kReadKey, high).record, 3);
  EXPECT_EQ(h.Call(kFirst).key, "mmm") << "first passes the zero key";
  EXPECT_EQ(h.Call(kLast).key, "mmm") << "last never returns the all-0xFF key";
  EXPECT_EQ(h.Call(kNext).key, high) << "next returns the all-0xFF key";
  Answer end = h.Call(kNext);
  EXPECT_EQ(end.error, kNotFound);
  EXPECT_EQ(end.record, kEndRecord);
  ASSERT_EQ(h.Call(kFirst).key, "mmm");
  EXPECT_EQ(h.Call(kPrevious).error, kNotFound) << "previous never returns the zero key";
}

TEST(ReadingExtremes, FirstAndLastSeeEveryKeyOfANodeHoldingAnExtremeKey) {
  // The zero key and the 0xFF key share nodes with ordinary keys at several
  // levels; first and last must still find the smallest and greatest.
  Harness h;
  h.CreateOpen("x.kys", 3, 'U');
  ASSERT_EQ(h.Write(std::string(3, '\0'), 1), 0);
  ASSERT_EQ(h.Write(std::string(3, '\xFF'), 2), 0);
  for (int n = 100; n < 400; n += 3) ASSERT_EQ(h.Write(NumKey(n), n), 0);
  EXPECT_EQ(h.Call(kFirst).key, "100");
  EXPECT_EQ(h.Call(kLast).key, "397");
}

class DuplicateReading : public ::testing::Test {
 protected:
  void SetUp() override {
    h.CreateOpen("d.kys", 4, 'D');
    // Records 1 and 256 of one caller key: 256 (suffix 00 01) sorts first.
    ASSERT_EQ(h.Write("bbbb", 1), 0);
    ASSERT_EQ(h.Write("bbbb", 256), 0);
    ASSERT_EQ(h.Write("bbbb", 2), 0);
    ASSERT_EQ(h.Write("aaaa", 9), 0);
    ASSERT_EQ(h.Write("cccc", 5), 0);
  }
  Harness h;
};

TEST_F(DuplicateReading, ReadKeyWithRecordZeroFindsTheFirstEntry) {
  Answer a = h.Call(kReadKey, "bbbb", 0);
  EXPECT_EQ(a.error, 0);
  EXPECT_EQ(a.record, 256);
  EXPECT_EQ(h.block().key_length, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h.block().key_out), 6),
            std::string("bbbb\0\0", 6)) << "the suffix is zeroed in key out";
  EXPECT_EQ(h.Call(kReadKey, "bbbb", 2).record, 2);
  EXPECT_EQ(h.Call(kReadKey, "bbbb", 3).error, kNotFound);
  EXPECT_EQ(h.Call(kReadKey, "bbbx", 0).error, kNotFound);
}

TEST_F(DuplicateReading, NextWalksDuplicatesInSuffixOrder) {
  ASSERT_EQ(h.Call(kFirst).record, 9);
  EXPECT_EQ(h.Call(kNext).record, 256);
  EXPECT_EQ(h.Call(kNext).record, 1);
  EXPECT_EQ(h.Call(kNext).record, 2);
  Answer c = h.Call(kNext);
  EXPECT_EQ(c.key, "cccc");
  EXPECT_EQ(c.record, 5);
  EXPECT_EQ(h.Call(kPrevious).record, 2);
}

TEST_F(DuplicateReading, WriteOfTheSameKeyAndRecordEndsWith9) {
  EXPECT_EQ(h.Write("bbbb", 2), kKeyExists);
  EXPECT_EQ(h.Write("bbbb", 3), 0);
}

TEST_F(DuplicateReading, MissPositionIsKeyInAndRecordIn) {
  // The position after a miss is the caller's key bytes and record, not the
  // suffixed working key: next continues from "bbbb" + key in's spare bytes.
  ASSERT_EQ(h.Call(kReadKey, "bbbb", 3).error, kNotFound);
  Answer n = h.Call(kNext);
  EXPECT_EQ(n.key, "bbbb");
  EXPECT_EQ(n.record, 256) << "key in's two bytes after the key are zero";
}

TEST(DuplicateReadingEmpty, ZeroKeyWithRecordZeroIsNotFound) {
  Harness h;
  h.CreateOpen("d.kys", 4, 'D');
  EXPECT_EQ(h.Call(kReadKey, std::string(4, '\0'), 0).error, kNotFound);
}

}  // namespace
}  // namespace korvan::index::testing
