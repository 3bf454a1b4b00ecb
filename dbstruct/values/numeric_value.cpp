#include "dbstruct/values/numeric_value.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

namespace korvan::dbstruct {
namespace {

// The decimal digits of |value| (its shortest form that reads back as the
// same single-precision number), split at the point.
struct Decimal {
  std::string whole;     // no leading zeros; empty for a value below 1
  std::string fraction;  // as many digits as the shortest form needs
};

Decimal DecimalOf(float magnitude) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific).ptr;
  // d[.ddd]e±xx
  const std::string_view text(buf, size_t(end - buf));
  const size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  // The point stands after digit number exponent + 1.
  const int point = exponent + 1;
  Decimal d;
  if (point <= 0) {
    d.fraction = std::string(size_t(-point), '0') + digits;
  } else if (size_t(point) >= digits.size()) {
    d.whole = digits + std::string(size_t(point) - digits.size(), '0');
  } else {
    d.whole = digits.substr(0, size_t(point));
    d.fraction = digits.substr(size_t(point));
  }
  if (d.whole == "0") d.whole.clear();
  return d;
}

// Rounds half away from zero to `places` digits after the point.
Decimal Rounded(Decimal d, size_t places) {
  if (d.fraction.size() <= places) {
    d.fraction.append(places - d.fraction.size(), '0');
    return d;
  }
  const bool up = d.fraction[places] >= '5';
  d.fraction.resize(places);
  if (!up) return d;
  std::string all = d.whole + d.fraction;
  size_t i = all.size();
  while (i > 0 && all[i - 1] == '9') all[--i] = '0';
  if (i == 0) {
    all.insert(all.begin(), '1');
  } else {
    ++all[i - 1];
  }
  d.whole = all.substr(0, all.size() - places);
  d.fraction = all.substr(all.size() - places);
  return d;
}

bool IsZero(const Decimal& d) {
  return d.whole.empty() && d.fraction.find_first_not_of('0') == std::string::npos;
}

}  // namespace

SignStyle SignStyleOf(std::string_view header_item) {
  return header_item == "B" ? SignStyle::kBefore : SignStyle::kAfter;
}

std::string NumericTemplate(int width, int decimals, SignStyle style) {
  const bool before = style == SignStyle::kBefore;
  std::string t = before ? "#" : "";
  if (decimals > 0) {
    t.append(size_t(std::max(width - decimals - 2, 0)), '#');
    t += '.';
    t.append(size_t(decimals), '#');
  } else {
    t.append(size_t(std::max(width - 1, 0)), '#');
  }
  if (!before) t += '-';
  return t;
}

float NumericValueOfText(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  std::string whole, fraction;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      (point ? fraction : whole) += c;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  const std::string number = (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
  float value = 0;
  const auto [end, err] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (err == std::errc::result_out_of_range) {
    // Too large for single precision: the largest number it holds; too small:
    // zero.
    value = whole.find_first_not_of('0') != std::string::npos ? FLT_MAX : 0.0f;
  }
  return negative ? -value : value;
}

std::string PrintThroughTemplate(float value, std::string_view templ) {
  const bool trailing_sign = !templ.empty() && templ.back() == '-';
  const size_t point = templ.find('.');
  const std::string_view whole_part = templ.substr(0, point);
  const size_t whole_places = size_t(std::count(whole_part.begin(), whole_part.end(), '#'));
  const size_t places =
      point == std::string_view::npos
          ? 0
          : size_t(std::count(templ.begin() + std::ptrdiff_t(point), templ.end(), '#'));

  const Decimal d = Rounded(DecimalOf(std::fabs(value)), places);
  const bool negative = value < 0 && !IsZero(d);
  const std::string lead_sign = negative && !trailing_sign ? "-" : "";

  std::string whole = lead_sign + d.whole;
  const bool overflow = whole.size() > whole_places;
  // A value below 1 gets its "0" where there is a place for it.
  if (d.whole.empty() && whole.size() < whole_places) whole += '0';
  std::string text = overflow ? "%" + whole : std::string(whole_places - whole.size(), ' ') + whole;
  if (point != std::string_view::npos) text += "." + d.fraction;
  if (trailing_sign) text += negative ? '-' : ' ';
  return text;
}

ShownNumber ShowNumber(std::string_view value_text, int width, int decimals, SignStyle style) {
  ShownNumber shown;
  shown.value = NumericValueOfText(value_text);
  shown.text = PrintThroughTemplate(shown.value, NumericTemplate(width, decimals, style));
  return shown;
}

std::variant<ShownNumber, FieldValueError> CheckNumber(std::string_view typed, int width,
                                                       int decimals, SignStyle style) {
  std::string s(typed);
  std::string sign;
  if (!s.empty() && s.front() == '-') {
    sign = "-";
    s.erase(0, 1);
  } else if (!s.empty() && s.back() == '-') {
    sign = "-";
    s.pop_back();
  }
  const size_t point = s.find('.');  // npos: no point
  const int whole_limit = width - decimals - (decimals > 0 ? 1 : 0);
  const char* problem = nullptr;
  if (point != std::string::npos) {
    const size_t after = s.size() - point - 1;
    if (s.find('.', point + 1) != std::string::npos) {
      problem = " : Numeric input error- Extra decimal point";
    } else if (after > 0 && decimals == 0) {
      problem = " : Numeric input error- No decimals allowed";
    } else if (after > size_t(std::max(decimals, 0))) {
      problem = " : Numeric input error- Too many decimals";
    } else if (int(point) > whole_limit) {
      problem = " : Numeric input error- Too many significant digits";
    }
  } else if (int(s.size()) >= whole_limit) {
    problem = " : Numeric input error- Too many significant digits";
  }
  if (problem == nullptr) return ShowNumber(sign + s, width, decimals, style);

  // The widest value: the digit places of the sign-after template, as nines.
  std::string widest = NumericTemplate(width, decimals, SignStyle::kAfter);
  widest.pop_back();
  std::replace(widest.begin(), widest.end(), '#', '9');
  return FieldValueError{s + problem, "Input should be (-)" + widest, /*pause=*/true,
                         /*beep=*/true};
}

}  // namespace korvan::dbstruct
