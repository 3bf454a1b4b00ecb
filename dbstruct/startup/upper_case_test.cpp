#include "dbstruct/startup/upper_case.h"

#include <gtest/gtest.h>

namespace korvan::dbstruct {
namespace {

TEST(UpperCase, OnlyTheLettersAToZ) {
  EXPECT_EQ(UpperCase("payroll-2.sy"), "PAYROLL-2.SY");
  EXPECT_EQ(UpperCase("`az{@AZ["), "`AZ{@AZ[");  // the neighbours of a-z stay
  // Code page 437 letters (a umlaut 84h, e acute 82h) and NUL stay.
  EXPECT_EQ(UpperCase(std::string("\x84\x82\0x", 4)), std::string("\x84\x82\0X", 4));
}

}  // namespace
}  // namespace korvan::dbstruct
