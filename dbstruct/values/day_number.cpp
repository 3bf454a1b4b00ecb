#include "dbstruct/values/day_number.h"

#include <cmath>

namespace korvan::dbstruct {
namespace {

// The rounding of each product and quotient below is part of the result:
// the operands are single precision (float) or double precision exactly as
// written, and the library is compiled without contracted multiply-adds.

int32_t Int(float x) { return int32_t(std::floor(x)); }
int32_t Int(double x) { return int32_t(std::floor(x)); }

// Days before 1 March of year y1 + 1, counted with years that begin in March.
int32_t YearStart(int32_t y1) {
  const float y = float(y1);
  return Int(365.25f * y) - Int(y / 100.0f) + Int(y / 400.0f);
}

constexpr double kPerYear = 0.002737907006988508;       // 1 / 365.2425
constexpr double kYearOffset = -0.33265570134910366;    // -121.5 / 365.2425
constexpr float kDaysPerMonth = 30.6001f;

}  // namespace

int32_t DayNumberOf(const CalendarDate& date) {
  // January and February count as months 13 and 14 of the year before.
  const bool late = date.month > 2;
  const int32_t y1 = late ? date.year : date.year - 1;
  const int32_t m1 = late ? date.month + 1 : date.month + 13;
  return YearStart(y1) + Int(kDaysPerMonth * float(m1)) + date.day;
}

CalendarDate DateOfDayNumber(int32_t n) {
  int32_t y1 = Int(double(float(n)) * kPerYear + kYearOffset);
  // The estimate is at most one year high (the last days of February).
  while (YearStart(y1) + 123 > n) --y1;
  const int32_t r = n - YearStart(y1);
  const int32_t m1 = Int(float(r) * (1.0f / kDaysPerMonth));
  CalendarDate date;
  date.day = r - Int(kDaysPerMonth * float(m1));
  date.month = m1 <= 13 ? m1 - 1 : m1 - 13;
  date.year = date.month > 2 ? y1 : y1 + 1;
  return date;
}

}  // namespace korvan::dbstruct
