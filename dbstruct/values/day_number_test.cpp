#include "dbstruct/values/day_number.h"

#include <gtest/gtest.h>

namespace korvan::dbstruct {
namespace {

bool IsLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysInMonth(int32_t month, int32_t year) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(year));
}

CalendarDate NextDay(CalendarDate d) {
  if (++d.day > DaysInMonth(d.month, d.year)) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      ++d.year;
    }
  }
  return d;
}

TEST(DayNumber, EndsOfTheRange) {
  EXPECT_EQ(DayNumberOf({1, 1, 1}), 429);
  EXPECT_EQ(DayNumberOf({25, 9, 2737}), kLatestDayNumber);
  EXPECT_EQ(DateOfDayNumber(kLatestDayNumber), (CalendarDate{25, 9, 2737}));
  EXPECT_EQ(DateOfDayNumber(429), (CalendarDate{1, 1, 1}));
}

// Walks the calendar day by day: each date gets the number after that of the
// day before, and the backward conversion gives the date again.
TEST(DayNumber, BothWaysOverEveryDateUpToTheLatest) {
  const CalendarDate last{25, 9, 2737};
  CalendarDate date{1, 1, 1};
  int32_t expected = DayNumberOf(date);
  int failures = 0;
  for (;; date = NextDay(date), ++expected) {
    const int32_t n = DayNumberOf(date);
    const CalendarDate back = DateOfDayNumber(n);
    if (n != expected || back != date) {
      ADD_FAILURE() << date.day << "/" << date.month << "/" << date.year << " -> " << n
                    << " (expected " << expected << ") -> " << back.day << "/" << back.month
                    << "/" << back.year;
      if (++failures == 10) return;
      expected = n;
    }
    if (date == last) break;
  }
  EXPECT_EQ(expected, kLatestDayNumber);
}

TEST(DayNumber, ImpossibleDatesRunOn) {
  // 31 February 1999 is 3 March; 29 February 1900 is 1 March.
  EXPECT_EQ(DateOfDayNumber(DayNumberOf({31, 2, 1999})), (CalendarDate{3, 3, 1999}));
  EXPECT_EQ(DateOfDayNumber(DayNumberOf({29, 2, 1900})), (CalendarDate{1, 3, 1900}));
  EXPECT_EQ(DateOfDayNumber(DayNumberOf({29, 2, 2000})), (CalendarDate{29, 2, 2000}));
}

}  // namespace
}  // namespace korvan::dbstruct
