#include "platform/frame.h"

#include <gtest/gtest.h>

namespace korvan::platform {
namespace {

TEST(FrameTest, PageCellsBecomeGlyphsInTheirStyles) {
  TextPage page;
  page.Put(0, 0, 0xC9, 0x1F);
  page.Put(0, 1, 0xCD, 0x1F);
  page.Put(24, 79, 0x01, 0x4E);
  page.Put(3, 3, 'x', 0x00);  // black on black
  Frame f = ComposeFrame(page, TerminalTraits{});
  ASSERT_TRUE(f.page_shown);
  EXPECT_EQ(f.at(0, 0).character, U'╔');
  EXPECT_EQ(f.at(0, 1).character, U'═');
  EXPECT_EQ(f.at(0, 0).style, StyleFor(0x1F, 16));
  EXPECT_EQ(f.at(24, 79).character, U'☺');
  EXPECT_EQ(f.at(24, 79).style, StyleFor(0x4E, 16));
  EXPECT_EQ(f.at(3, 3).character, U'x') << "colour terminals show black on black as it is";

  Frame mono = ComposeFrame(page, TerminalTraits{.colours = 0});
  EXPECT_EQ(mono.at(3, 3).character, U' ') << "the monochrome adapter hides attribute 00h";
  EXPECT_TRUE(mono.at(3, 3).style.hidden);

  Frame ascii = ComposeFrame(page, TerminalTraits{.unicode = false});
  EXPECT_EQ(ascii.RowText(0).substr(0, 3), "+- ");
}

TEST(FrameTest, LargerTerminalShowsThePageTopLeft) {
  TextPage page;
  page.Put(0, 79, 'E', 0x70);
  page.Put(24, 0, 'S', 0x07);
  Frame f = ComposeFrame(page, TerminalTraits{.rows = 30, .columns = 100});
  ASSERT_TRUE(f.page_shown);
  EXPECT_EQ(f.at(0, 79).character, U'E');
  EXPECT_EQ(f.at(24, 0).character, U'S');
  EXPECT_EQ(f.at(0, 80).style, TerminalStyle{}) << "outside the page: the terminal's own colours";
  EXPECT_EQ(f.at(29, 99).character, U' ');
}

TEST(FrameTest, SmallTerminalShowsAMessageAndNoCursor) {
  TextPage page;
  page.Put(0, 0, 'P', 0x07);
  struct Size {
    int rows, columns;
  } sizes[] = {{24, 80}, {25, 79}, {10, 40}, {12, 30}};
  for (const Size& s : sizes) {
    Frame f = ComposeFrame(page, TerminalTraits{.rows = s.rows, .columns = s.columns});
    EXPECT_FALSE(f.page_shown);
    EXPECT_EQ(f.cursor, CursorMode::kHidden);
    std::string all;  // the rows as one text, runs of blanks as one
    for (int r = 0; r < f.rows; ++r) {
      for (char c : f.RowText(r) + " ") {
        if (c != ' ' || (!all.empty() && all.back() != ' ')) all += c;
      }
    }
    EXPECT_NE(all.find("80 x 25"), std::string::npos) << all;
    std::string here = std::to_string(s.columns) + " x " + std::to_string(s.rows);
    EXPECT_NE(all.find(here), std::string::npos) << all;
    EXPECT_EQ(f.at(0, 0).character, U' ') << "the page is not shown";
  }
}

TEST(FrameTest, CursorShapeDecidesItsVisibility) {
  struct Case {
    uint8_t start, end;
    CursorMode mode;
  } cases[] = {
      {6, 7, CursorMode::kNormal},   {7, 7, CursorMode::kNormal},
      {11, 12, CursorMode::kNormal}, {4, 7, CursorMode::kNormal},
      {0, 7, CursorMode::kBlock},    {0, 13, CursorMode::kBlock},
      {3, 7, CursorMode::kBlock},    {0x20, 7, CursorMode::kHidden},
      {0x26, 7, CursorMode::kHidden}, {8, 7, CursorMode::kHidden},
      {20, 20, CursorMode::kHidden},  // below the character cell
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CursorModeFor(CursorShape{c.start, c.end}), c.mode)
        << int(c.start) << "-" << int(c.end);
  }

  TextPage page;
  page.cursor_row = 12;
  page.cursor_col = 40;
  Frame f = ComposeFrame(page, TerminalTraits{});
  EXPECT_EQ(f.cursor, CursorMode::kNormal);
  EXPECT_EQ(f.cursor_row, 12);
  EXPECT_EQ(f.cursor_col, 40);
  page.cursor_row = 25;
  EXPECT_EQ(ComposeFrame(page, TerminalTraits{}).cursor, CursorMode::kHidden)
      << "a cursor off the page is not shown";
}

}  // namespace
}  // namespace korvan::platform
