// Numeric field values: the digit template of a field, the printing of a
// value through it, and the check of a typed number. Values are single
// precision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dbstruct/values/field_value_error.h"

namespace korvan::dbstruct {

// Where a template puts the sign: before the number (key-table header item
// 5 is "B"; the template begins with an extra "#") or after it (the
// template ends with "-").
enum class SignStyle { kBefore, kAfter };

SignStyle SignStyleOf(std::string_view header_item);

// prefix + (W - d - 2) "#" + "." + d "#" + suffix when d > 0, else
// prefix + (W - 1) "#" + suffix: W characters for W >= d + 2 (W >= 1 when
// d = 0).
std::string NumericTemplate(int width, int decimals, SignStyle style);

// The value of a text: blanks before it skipped, then an optional sign,
// digits and one decimal point; the first other character ends it. A text
// without digits is 0.
float NumericValueOfText(std::string_view text);

// `value` printed through `templ`: the digits right-aligned in the "#"
// places before the point (a 0 there for a value below 1), rounded half away
// from zero to the places after it; a trailing "-" place holds "-" for a
// negative value and a blank for any other, without it a "-" takes the
// place before the first digit. A value that needs more places is printed
// in full behind "%". A value that rounds to zero has no sign.
std::string PrintThroughTemplate(float value, std::string_view templ);

struct ShownNumber {
  float value = 0;
  std::string text;  // the template printing; the caller puts a blank either side
  bool operator==(const ShownNumber&) const = default;
};

// Show number: the value of `value_text` printed through the field's template.
ShownNumber ShowNumber(std::string_view value_text, int width, int decimals, SignStyle style);

// Check number: the typed text becomes a value, or an error naming the text
// (without its sign) on row 24 and the widest value allowed on row 25.
std::variant<ShownNumber, FieldValueError> CheckNumber(std::string_view typed, int width,
                                                       int decimals, SignStyle style);

}  // namespace korvan::dbstruct
