// Day numbers of dates: the whole number that a date field holds. The
// conversions keep the rounding of the formulas they come from: the forward
// one in single precision, the first estimate of the backward one in double
// precision. Over every date from 1 January of year 1 (day number 429) to
// 25 September 2737 (999,999) each is the exact inverse of the other, and
// successive dates have successive day numbers.
#pragma once

#include <cstdint>

namespace korvan::dbstruct {

struct CalendarDate {
  int32_t day = 0;
  int32_t month = 0;
  int32_t year = 0;
  bool operator==(const CalendarDate&) const = default;
};

inline constexpr int32_t kLatestDayNumber = 999999;  // 25 September 2737

// The day number of `date`, for any day, month and year (an impossible date
// such as 31 February gets the number of the day it runs on into).
int32_t DayNumberOf(const CalendarDate& date);

// The date of day number `n` (n >= 1; a date before year 1 for n < 429).
CalendarDate DateOfDayNumber(int32_t n);

}  // namespace korvan::dbstruct
