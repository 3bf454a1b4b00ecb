#include "dbstruct/values/numeric_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvan::dbstruct {
namespace {

constexpr SignStyle kB = SignStyle::kBefore;
constexpr SignStyle kA = SignStyle::kAfter;

TEST(NumericValue, Templates) {
  struct Case {
    int width, decimals;
    SignStyle style;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {5, 0, kB, "#####"},
           {5, 0, kA, "####-"},
           {7, 2, kB, "####.##"},
           {7, 2, kA, "###.##-"},
           {4, 2, kA, ".##-"},
           {1, 0, kA, "-"},
           {1, 0, kB, "#"},
       }) {
    EXPECT_EQ(NumericTemplate(c.width, c.decimals, c.style), c.want)
        << c.width << "," << c.decimals;
  }
}

TEST(NumericValue, ValueOfText) {
  struct Case {
    std::string text;
    float want;
  };
  for (const Case& c : std::vector<Case>{
           {"", 0},       {"  12", 12},   {"-12", -12},   {"+3", 3},   {"12-", 12},
           {"1.2.3", 1.2f}, {".5", 0.5f}, {"abc", 0},     {"1e5", 1},  {"12 34", 12},
           {"-", 0},      {"007", 7},     {"-0.25", -0.25f},
       }) {
    EXPECT_EQ(NumericValueOfText(c.text), c.want) << '"' << c.text << '"';
  }
  EXPECT_EQ(NumericValueOfText(std::string(50, '9')), 3.40282347e38f);  // the largest single
}

TEST(NumericValue, PrintingThroughTemplates) {
  struct Case {
    float value;
    std::string templ, want;
  };
  for (const Case& c : std::vector<Case>{
           {-12, "#####", "  -12"},           // the sign takes the place before the digits
           {-12, "####-", "  12-"},
           {12, "####-", "  12 "},
           {0, "####-", "   0 "},
           {12345, "####-", "%12345 "},        // more digits than places
           {-1234, "#####", "-1234"},
           {-12345, "#####", "%-12345"},       // the sign needs the sixth place
           {0.5f, "###.##-", "  0.50 "},
           {-0.5f, "####.##", "  -0.50"},
           {-0.5f, "#.##", "-.50"},            // no room for the 0
           {0.5f, ".##-", ".50 "},
           {2.675f, "#.##", "2.68"},           // rounds the typed decimal, half up
           {-2.675f, "#.##-", "2.68-"},
           {9.995f, "#.##", "%10.00"},         // rounding needs another place
           {-0.001f, "##.##-", " 0.00 "},      // rounds to zero: no sign
           {1234.5f, "###.##-", "%1234.50 "},
           {1234.5f, "####.##", "1234.50"},
           {7, "####.##", "   7.00"},
       }) {
    EXPECT_EQ(PrintThroughTemplate(c.value, c.templ), c.want) << c.value << " " << c.templ;
  }
}

TEST(NumericValue, ShowNumberFromText) {
  EXPECT_EQ(ShowNumber(" 1024", 5, 0, kB), (ShownNumber{1024, " 1024"}));
  EXPECT_EQ(ShowNumber("", 5, 0, kA), (ShownNumber{0, "   0 "}));
  EXPECT_EQ(ShowNumber("3.14159", 7, 2, kA), (ShownNumber{3.14159f, "  3.14 "}));
}

struct CheckCase {
  std::string typed;
  int width, decimals;
  SignStyle style;
  // Either the value and its printing, or the row-24 and row-25 texts.
  float value;
  std::string text;
  std::string row24, row25;
};

TEST(NumericValue, Check) {
  const std::string kDigits = " : Numeric input error- Too many significant digits";
  for (const CheckCase& c : std::vector<CheckCase>{
           {"1234", 5, 0, kB, 1234, " 1234", "", ""},
           {"12345", 5, 0, kB, 0, "", "12345" + kDigits, "Input should be (-)9999"},
           {"12345.", 5, 0, kB, 12345, "12345", "", ""},        // with a point, one digit more
           {"12345.", 5, 0, kA, 12345, "%12345 ", "", ""},
           {"12.345", 7, 2, kA, 0, "",
            "12.345 : Numeric input error- Too many decimals", "Input should be (-)999.99"},
           {"-12", 5, 0, kB, -12, "  -12", "", ""},
           {"12-", 5, 0, kB, -12, "  -12", "", ""},
           {"-12", 5, 0, kA, -12, "  12-", "", ""},
           {"12-", 5, 0, kA, -12, "  12-", "", ""},
           {"1.2.3", 7, 2, kA, 0, "",
            "1.2.3 : Numeric input error- Extra decimal point", "Input should be (-)999.99"},
           {"-1.2.3", 7, 2, kA, 0, "",   // named without its sign
            "1.2.3 : Numeric input error- Extra decimal point", "Input should be (-)999.99"},
           {"1.2.345", 7, 2, kA, 0, "",  // the extra point is found first
            "1.2.345 : Numeric input error- Extra decimal point", "Input should be (-)999.99"},
           {"1.5", 5, 0, kA, 0, "",
            "1.5 : Numeric input error- No decimals allowed", "Input should be (-)9999"},
           {"1.", 5, 0, kA, 1, "   1 ", "", ""},
           {"12345.678", 7, 2, kA, 0, "",  // decimals are checked before digits
            "12345.678 : Numeric input error- Too many decimals", "Input should be (-)999.99"},
           {"12345.6", 7, 2, kA, 0, "", "12345.6" + kDigits, "Input should be (-)999.99"},
           {"1234.5", 7, 2, kB, 1234.5f, "1234.50", "", ""},
           {"1234", 7, 2, kB, 0, "", "1234" + kDigits, "Input should be (-)999.99"},
           {"999.99", 7, 2, kA, 999.99f, "999.99 ", "", ""},
           {"", 7, 2, kA, 0, "  0.00 ", "", ""},
       }) {
    SCOPED_TRACE("typed \"" + c.typed + "\" width " + std::to_string(c.width) + "," +
                 std::to_string(c.decimals));
    const auto result = CheckNumber(c.typed, c.width, c.decimals, c.style);
    if (c.row24.empty()) {
      ASSERT_TRUE(std::holds_alternative<ShownNumber>(result));
      EXPECT_EQ(std::get<ShownNumber>(result), (ShownNumber{c.value, c.text}));
    } else {
      ASSERT_TRUE(std::holds_alternative<FieldValueError>(result));
      EXPECT_EQ(std::get<FieldValueError>(result),
                (FieldValueError{c.row24, c.row25, /*pause=*/true, /*beep=*/true}));
    }
  }
}

}  // namespace
}  // namespace korvan::dbstruct
