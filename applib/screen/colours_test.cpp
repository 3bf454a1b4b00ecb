#include "applib/screen/colours.h"

#include <gtest/gtest.h>

#include "applib/testing/screen_fixture.h"

namespace korvan::applib {
namespace {

using testing::ScreenTest;

TEST_F(ScreenTest, ColourOperationsSetConsoleColourAndCurattr) {
  struct Case {
    const char* name;
    void (*operation)();
    int16_t fore, back, fore2, back2;
    int16_t want_fg, want_bg, want_attr;
  };
  const Case cases[] = {
      {"SETNORM", SETNORM, 7, 1, 14, 4, 7, 1, 0x17},
      {"SETNORM", SETNORM, 14, 12, 0, 0, 14, 4, 0x4E},  // bright background shown dim
      {"SETNORM", SETNORM, 15, 7, 0, 0, 15, 7, 0x7F},
      {"SETREV", SETREV, 7, 1, 0, 0, 1, 7, 0x71},
      {"SETREV", SETREV, 14, 12, 0, 0, 12, 6, 0x6C},
      {"SETREV", SETREV, 8, 0, 0, 0, 0, 0, 0x00},
      {"SETHIGH", SETHIGH, 6, 1, 0, 0, 14, 1, 0x1E},
      {"SETHIGH", SETHIGH, 14, 1, 0, 0, 14, 1, 0x1E},
      {"SETHIGH", SETHIGH, 0, 15, 0, 0, 8, 7, 0x78},
      {"SETALT", SETALT, 7, 1, 14, 4, 14, 4, 0x4E},
      {"SETALT", SETALT, 7, 1, 15, 9, 15, 1, 0x1F},
      {"SETALT", SETALT, 7, 1, 2, 8, 2, 0, 0x02},
  };
  for (const Case& c : cases) {
    FORE = c.fore;
    BACK = c.back;
    FORE2 = c.fore2;
    BACK2 = c.back2;
    c.operation();
    const ConsoleColour& console = CurrentConsoleColour();
    EXPECT_EQ(console.foreground, c.want_fg) << c.name << " " << c.fore << "/" << c.back;
    EXPECT_EQ(console.background, c.want_bg) << c.name << " " << c.fore << "/" << c.back;
    EXPECT_EQ(CURATTR, c.want_attr) << c.name << " " << c.fore << "/" << c.back;
    EXPECT_EQ(ConsoleAttribute(), c.want_attr) << c.name;
    EXPECT_EQ(FORE, c.fore);  // the scheme is only read
    EXPECT_EQ(BACK, c.back);
  }
}

TEST_F(ScreenTest, OnlySetnormSetsTheBorder) {
  FORE = 7;
  BACK = 11;
  SETNORM();
  EXPECT_EQ(CurrentConsoleColour().border, 3);
  BACK = 5;
  BACK2 = 6;
  SETREV();
  SETHIGH();
  SETALT();
  EXPECT_EQ(CurrentConsoleColour().border, 3);
  SETNORM();
  EXPECT_EQ(CurrentConsoleColour().border, 5);
}

TEST_F(ScreenTest, ColourOperationsLeaveThePage) {
  Write(1, 1, "text", 0x07);
  SETHIGH();
  SETREV();
  EXPECT_EQ(Row(1, 1, 4), "text");
  EXPECT_EQ(Attr(1, 1), 0x07);
}

TEST_F(ScreenTest, IscolorReadsBitsFourAndFiveOfTheEquipmentWord) {
  const struct {
    uint16_t equipment;
    int16_t want;
  } cases[] = {{0x0030, 0}, {0x4431, 0}, {0x0020, 1}, {0x0010, 1}, {0x0000, 1}, {0xFFEF, 1}};
  for (const auto& c : cases) {
    page().equipment = c.equipment;
    int16_t result = -1;
    ISCOLOR(result);
    EXPECT_EQ(result, c.want) << std::hex << c.equipment;
  }
}

}  // namespace
}  // namespace korvan::applib
