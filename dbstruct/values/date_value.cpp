#include "dbstruct/values/date_value.h"

#include <cmath>
#include <string>

#include "dbstruct/values/day_number.h"
#include "dbstruct/values/numeric_value.h"

namespace korvan::dbstruct {
namespace {

int32_t ValueOf(std::string_view digits) { return int32_t(NumericValueOfText(digits)); }

std::string WithSlashes(const std::string& s) {
  return s.substr(0, 2) + "/" + s.substr(2, 2) + "/" + s.substr(4);
}

// A checked date has a four-digit year, so its day number stays below
// 3,700,000; far beyond that a number is no date's (and no int32's).
constexpr float kLargestDayNumber = 1e8f;

}  // namespace

DateOrder DateOrderOf(std::string_view header_item) {
  if (header_item == "E") return DateOrder::kDayMonthYear;
  if (header_item == "A") return DateOrder::kMonthDayYear;
  return DateOrder::kMonthDayYearUnlimited;
}

ShownDate ShowDate(float day_number, DateOrder order) {
  ShownDate shown;
  if (day_number == 0 || !(std::fabs(day_number) < kLargestDayNumber)) return shown;
  const int32_t n = int32_t(day_number);
  const CalendarDate date = DateOfDayNumber(n);
  const bool day_first = order == DateOrder::kDayMonthYear;
  const int64_t number = int64_t(day_first ? date.day : date.month) * 1000000 +
                         int64_t(day_first ? date.month : date.day) * 10000 + date.year;
  std::string digits = std::to_string(number);
  if (digits.size() < 8) digits.insert(0, 8 - digits.size(), '0');
  shown.day_number = float(n);
  shown.edit_text = digits;
  shown.display_text = WithSlashes(digits);
  return shown;
}

std::variant<CheckedDate, FieldValueError> CheckDate(std::string_view typed, DateOrder order) {
  std::string s(typed);
  // A two-digit year is a year of the 1900s.
  if (s.size() == 6) s = s.substr(0, 4) + "19" + s.substr(4);
  if (NumericValueOfText(s) == 0) return CheckedDate{};
  const bool day_first = order == DateOrder::kDayMonthYear;
  if (s.size() != 8) {
    FieldValueError error;
    error.row25 = std::string("Date must be 6 or 8 characters ie. ") +
                  (day_first ? "ddmmyy or ddmmyyyy" : "mmddyy or mmddyyyy");
    return error;
  }
  CheckedDate checked;
  if (order == DateOrder::kDayMonthYear && s.substr(4, 4) + s.substr(2, 2) + s.substr(0, 2) > "27370925") {
    s = "25092737";
    checked.beep = true;
  } else if (order == DateOrder::kMonthDayYear && s.substr(4, 4) + s.substr(0, 4) > "27370925") {
    s = "09252737";
    checked.beep = true;
  }
  const int32_t first = ValueOf(s.substr(0, 2));
  const int32_t second = ValueOf(s.substr(2, 2));
  const CalendarDate date{day_first ? first : second, day_first ? second : first,
                          ValueOf(s.substr(4))};
  const int32_t n = DayNumberOf(date);
  const std::string shown = WithSlashes(s);
  if (DateOfDayNumber(n) != date) {
    FieldValueError error;
    error.row25 = shown + " : Invalid date";
    return error;
  }
  checked.day_number = float(n);
  checked.display_text = shown;
  return checked;
}

}  // namespace korvan::dbstruct
