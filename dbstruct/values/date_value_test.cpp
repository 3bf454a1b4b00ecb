#include "dbstruct/values/date_value.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbstruct/values/day_number.h"

namespace korvan::dbstruct {
namespace {

constexpr DateOrder kE = DateOrder::kDayMonthYear;
constexpr DateOrder kA = DateOrder::kMonthDayYear;
constexpr DateOrder kOther = DateOrder::kMonthDayYearUnlimited;

TEST(DateValue, OrderFromHeaderItem) {
  EXPECT_EQ(DateOrderOf("E"), kE);
  EXPECT_EQ(DateOrderOf("A"), kA);
  EXPECT_EQ(DateOrderOf(""), kOther);
  EXPECT_EQ(DateOrderOf("e"), kOther);
}

TEST(DateValue, Show) {
  EXPECT_EQ(ShowDate(999999, kE), (ShownDate{999999, "25092737", "25/09/2737"}));
  EXPECT_EQ(ShowDate(999999, kA), (ShownDate{999999, "09252737", "09/25/2737"}));
  EXPECT_EQ(ShowDate(429, kE), (ShownDate{429, "01010001", "01/01/0001"}));
  EXPECT_EQ(ShowDate(0, kE), ShownDate{});
}

struct CheckCase {
  std::string typed;
  DateOrder order;
  // A passing date: its display text and whether it beeped; an error: its
  // row-25 text.
  std::string display;
  bool beep;
  std::string row25;
};

const std::string kLengthE = "Date must be 6 or 8 characters ie. ddmmyy or ddmmyyyy";
const std::string kLengthA = "Date must be 6 or 8 characters ie. mmddyy or mmddyyyy";

TEST(DateValue, Check) {
  for (const CheckCase& c : std::vector<CheckCase>{
           {"250985", kE, "25/09/1985", false, ""},
           {"25091985", kE, "25/09/1985", false, ""},
           {"09251985", kA, "09/25/1985", false, ""},
           {"092585", kOther, "09/25/1985", false, ""},
           {"310299", kE, "", false, "31/02/1999 : Invalid date"},
           {"290200", kE, "", false, "29/02/1900 : Invalid date"},  // 1900 is no leap year
           {"29022000", kE, "29/02/2000", false, ""},
           {"02292000", kA, "02/29/2000", false, ""},
           {"13011990", kA, "", false, "13/01/1990 : Invalid date"},
           {"00011990", kE, "", false, "00/01/1990 : Invalid date"},
           {"25092737", kE, "25/09/2737", false, ""},
           {"26092737", kE, "25/09/2737", true, ""},   // after the latest date
           {"01019999", kE, "25/09/2737", true, ""},
           {"31122737", kE, "25/09/2737", true, ""},
           {"09262737", kA, "09/25/2737", true, ""},
           {"01012738", kA, "09/25/2737", true, ""},
           {"12319999", kOther, "12/31/9999", false, ""},  // no limit in other orders
           {"12345", kE, "", false, kLengthE},
           {"1234567", kE, "", false, kLengthE},
           {"1234567", kA, "", false, kLengthA},
           {"1234567", kOther, "", false, kLengthA},
           {"010120001", kE, "", false, kLengthE},   // a five-digit year
           {"0000000", kE, "", false, ""},           // zero before length: empty
           {"000000", kE, "", false, "00/00/1900 : Invalid date"},  // six zeros are 1900
           {"", kE, "", false, ""},
       }) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    const auto result = CheckDate(c.typed, c.order);
    if (c.row25.empty()) {
      ASSERT_TRUE(std::holds_alternative<CheckedDate>(result));
      const CheckedDate& date = std::get<CheckedDate>(result);
      EXPECT_EQ(date.display_text, c.display);
      EXPECT_EQ(date.beep, c.beep);
      EXPECT_EQ(date.day_number == 0, c.display.empty());
    } else {
      ASSERT_TRUE(std::holds_alternative<FieldValueError>(result));
      EXPECT_EQ(std::get<FieldValueError>(result),
                (FieldValueError{"", c.row25, /*pause=*/false, /*beep=*/true}));
    }
  }
}

TEST(DateValue, LatestDateHasTheLatestDayNumber) {
  const auto result = CheckDate("01012800", kE);
  ASSERT_TRUE(std::holds_alternative<CheckedDate>(result));
  EXPECT_EQ(std::get<CheckedDate>(result).day_number, float(kLatestDayNumber));
}

// 28 February of every year a two- or four-digit entry can name passes and
// shows again as the same date, in both orders.
TEST(DateValue, TwentyEighthOfFebruaryOfEveryYear) {
  char typed[16];
  for (int year = 1; year <= 2737; ++year) {
    for (const DateOrder order : {kE, kA}) {
      const bool e = order == kE;
      std::snprintf(typed, sizeof typed, e ? "2802%04d" : "0228%04d", year);
      const auto result = CheckDate(typed, order);
      ASSERT_TRUE(std::holds_alternative<CheckedDate>(result)) << typed;
      const CheckedDate& date = std::get<CheckedDate>(result);
      EXPECT_EQ(date.day_number, float(DayNumberOf({28, 2, year}))) << typed;
      EXPECT_FALSE(date.beep) << typed;
      const ShownDate shown = ShowDate(date.day_number, order);
      EXPECT_EQ(shown.edit_text, typed);
      EXPECT_EQ(shown.display_text, date.display_text);
    }
  }
  for (int yy = 0; yy <= 99; ++yy) {
    std::snprintf(typed, sizeof typed, "2802%02d", yy);
    const auto result = CheckDate(typed, kE);
    ASSERT_TRUE(std::holds_alternative<CheckedDate>(result)) << typed;
    EXPECT_EQ(ShowDate(std::get<CheckedDate>(result).day_number, kE).edit_text,
              "280219" + std::string(typed + 4));
  }
}

}  // namespace
}  // namespace korvan::dbstruct
