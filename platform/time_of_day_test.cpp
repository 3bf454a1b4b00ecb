#include "platform/time_of_day.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace korvan::platform {
namespace {

class TimeOfDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
  }
  void TearDown() override {
    if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string saved_tz_;
};

TEST_F(TimeOfDayTest, LocalTimeOfDayWithHundredths) {
  // 2024-03-01 13:05:07.999 UTC.
  const timespec when = {1709298307, 999999999};
  struct Case {
    const char* tz;
    int hours, minutes, seconds, hundredths;
  } cases[] = {
      {"UTC0", 13, 5, 7, 99},
      {"XYZ-2", 15, 5, 7, 99},       // two hours east
      {"ABC+10:30", 2, 35, 7, 99},   // ten and a half hours west
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    TimeOfDay t = TimeOfDayAt(when);
    EXPECT_EQ(t.hours, c.hours) << c.tz;
    EXPECT_EQ(t.minutes, c.minutes) << c.tz;
    EXPECT_EQ(t.seconds, c.seconds) << c.tz;
    EXPECT_EQ(t.hundredths, c.hundredths) << c.tz;
  }
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(TimeOfDayAt({1709298307, 0}).hundredths, 0);
  EXPECT_EQ(TimeOfDayAt({1709298307, 10000000}).hundredths, 1);
}

TEST_F(TimeOfDayTest, CurrentTimeIsInRange) {
  TimeOfDay t = CurrentTimeOfDay();
  EXPECT_GE(t.hours, 0);
  EXPECT_LE(t.hours, 23);
  EXPECT_GE(t.minutes, 0);
  EXPECT_LE(t.minutes, 59);
  EXPECT_GE(t.seconds, 0);
  EXPECT_LE(t.seconds, 60);
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LE(t.hundredths, 99);
}

}  // namespace
}  // namespace korvan::platform
