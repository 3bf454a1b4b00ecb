#include "platform/ascii_case.h"

#include <gtest/gtest.h>

namespace korvan::platform {
namespace {

TEST(AsciiUpperCase, OnlyTheLettersAToZ) {
  EXPECT_EQ(AsciiUpperCase("payroll-2.sy"), "PAYROLL-2.SY");
  EXPECT_EQ(AsciiUpperCase("`az{@AZ["), "`AZ{@AZ[");  // the neighbours of a-z stay
  // Code page 437 letters (a umlaut 84h, e acute 82h) and NUL stay.
  EXPECT_EQ(AsciiUpperCase(std::string("\x84\x82\0x", 4)), std::string("\x84\x82\0X", 4));
  static_assert(AsciiUpperCase('q') == 'Q' && AsciiUpperCase('\x84') == '\x84');
}

}  // namespace
}  // namespace korvan::platform
