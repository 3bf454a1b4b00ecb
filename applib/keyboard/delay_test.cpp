// DELAY on a simulated clock: how long it waits, from wherever in a second
// it starts, and that it sleeps rather than polls.
#include "applib/keyboard/delay.h"

#include <numeric>

#include <gtest/gtest.h>

#include "applib/testing/fake_keys.h"

namespace korvan::applib {
namespace {

using testing::FakeKeys;

TEST(Delay, WaitsUntilTheSecondsHaveMovedOnThatManyTimes) {
  struct Case {
    int seconds;
    int start_second;  // 0-59
    int start_hundredths;
  } cases[] = {
      {1, 56, 0},  {1, 56, 50}, {1, 56, 99}, {2, 59, 10},  // across a minute
      {3, 7, 30},  {4, 8, 0},   {9, 0, 1},   {9, 3, 75},
      {10, 4, 20}, {12, 55, 0}, {25, 0, 60},  // beyond what one digit can count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.seconds << " s from :" << c.start_second << "."
                                    << c.start_hundredths);
    FakeKeys keys;
    keys.start = {23, 59, c.start_second, c.start_hundredths};
    DELAY(int16_t(c.seconds));
    // It ends at the c.seconds-th change of the seconds, within a hundredth.
    const int64_t to_that_change = c.seconds * 1000 - c.start_hundredths * 10;
    EXPECT_GE(keys.now_ms, to_that_change);
    EXPECT_LE(keys.now_ms, to_that_change + 10);
    EXPECT_GT(keys.now_ms, (c.seconds - 1) * 1000);
    // One sleep per second, not a loop on the clock.
    EXPECT_LE(keys.pauses.size(), size_t(c.seconds) + 1);
    EXPECT_EQ(std::accumulate(keys.pauses.begin(), keys.pauses.end(), int64_t{0}), keys.now_ms);
  }
}

TEST(Delay, NothingOrLessReturnsAtOnce) {
  for (int16_t seconds : std::initializer_list<int16_t>{0, -1, -32768}) {
    FakeKeys keys;
    DELAY(seconds);
    EXPECT_EQ(keys.now_ms, 0) << seconds;
    EXPECT_TRUE(keys.pauses.empty()) << seconds;
  }
}

TEST(Delay, KeysTypedMeanwhileStayWaiting) {
  FakeKeys keys;
  keys.KeyAt(300, platform::PcKey::Char('a'));
  DELAY(2);
  EXPECT_EQ(keys.keys_left(), 1u);
  EXPECT_TRUE(keys.KeyReady());
}

}  // namespace
}  // namespace korvan::applib
