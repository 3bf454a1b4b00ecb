#include "applib/screen/console.h"

#include <string>

#include <gtest/gtest.h>

#include "applib/screen/colours.h"
#include "applib/screen/message_blocks.h"
#include "applib/testing/screen_fixture.h"

namespace korvan::applib {
namespace {

using testing::ScreenTest;

TEST_F(ScreenTest, ConsoleClearAndLinesUseTheConsoleColour) {
  FORE = 15;
  BACK = 9;
  SETNORM();  // console 15 on 1
  Write(10, 10, "old");
  Cursor(10, 10);
  ConsoleClear();
  EXPECT_EQ(Row(10, 10, 12), "   ");
  EXPECT_EQ(Attr(1, 1), 0x1F);
  EXPECT_EQ(Attr(25, 80), 0x1F);
  EXPECT_EQ(CursorAt(), std::make_pair(1, 1));

  SETALT();  // console 14 on 4; the page keeps what was drawn
  for (const std::string& line : MessageLines(10)) ConsolePrintLine(line);
  EXPECT_EQ(Row(1, 1, 37), "YOU HAVE PRESSED THE INTERRUPT KEY!!!");
  EXPECT_EQ(Row(2, 1, 5), "     ");
  EXPECT_EQ(Row(5, 1, 10), "   CLOSE A");
  EXPECT_EQ(Row(7, 1, 8), "b) PRESS");
  EXPECT_EQ(Attr(1, 1), 0x4E);
  EXPECT_EQ(Attr(1, 38), 0x1F);  // past the line's end
  EXPECT_EQ(CursorAt(), std::make_pair(9, 1));
}

TEST_F(ScreenTest, ConsoleLinesWrapAndScrollAtTheBottom) {
  Cursor(3, 1);
  ConsolePrintLine(std::string(80, 'a'));  // fills row 3 and no more
  EXPECT_EQ(CursorAt(), std::make_pair(4, 1));
  ConsolePrintLine(std::string(85, 'b'));
  EXPECT_EQ(Row(5, 1, 6), "bbbbb ");
  EXPECT_EQ(CursorAt(), std::make_pair(6, 1));
  ConsolePrintLine("");
  EXPECT_EQ(CursorAt(), std::make_pair(7, 1));

  Write(1, 1, "top");
  Cursor(25, 1);
  ConsolePrintLine("last");
  EXPECT_EQ(Row(24, 1, 4), "last");
  EXPECT_EQ(Row(25, 1, 4), "    ");
  EXPECT_EQ(Row(1, 1, 3), "   ");  // row 1 went off the top
  EXPECT_EQ(Row(2, 1, 3), "aaa");
  EXPECT_EQ(CursorAt(), std::make_pair(25, 1));
}

}  // namespace
}  // namespace korvan::applib
