// Date field values: a date is typed as six or eight digits in the key
// table's day order, checked by converting it to its day number and back,
// and shown as two-digit day and month and four-digit year with "/".
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "dbstruct/values/field_value_error.h"

namespace korvan::dbstruct {

// Key-table header item 4: "E" day, month, year; "A" month, day, year;
// any other text month, day, year without the latest-date limit.
enum class DateOrder { kDayMonthYear, kMonthDayYear, kMonthDayYearUnlimited };

DateOrder DateOrderOf(std::string_view header_item);

struct ShownDate {
  float day_number = 0;    // 0: no date
  std::string edit_text;   // 8 digits in the day order, no separators
  std::string display_text;  // dd/mm/yyyy (or mm/dd/yyyy); 10 columns
  bool operator==(const ShownDate&) const = default;
};

// Show date: the texts of a day number; both empty for 0. The number is
// taken as the whole number it holds; one that is not finite or lies
// beyond the range of day numbers a check can give shows as no date.
ShownDate ShowDate(float day_number, DateOrder order);

struct CheckedDate {
  float day_number = 0;      // 0: the field is empty
  std::string display_text;  // shown 10 columns wide
  bool beep = false;         // a date after the latest one became the latest
  bool operator==(const CheckedDate&) const = default;
};

// Check date: the typed digits (six with a year of the 1900s, or eight)
// become a day number, or an error for row 25 (no pause). A text of any
// other length is a length error, unless its value is 0: that is the empty
// date. For orders "E" and "A" a date after 25 September 2737 becomes that
// date, with a beep.
std::variant<CheckedDate, FieldValueError> CheckDate(std::string_view typed, DateOrder order);

}  // namespace korvan::dbstruct
