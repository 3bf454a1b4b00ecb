#include "applib/screen/text_output.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applib/screen/colours.h"
#include "applib/testing/screen_fixture.h"

namespace korvan::applib {
namespace {

using testing::ScreenTest;

TEST_F(ScreenTest, PrtWritesInCurattrAndWrapsIntoTheNextRow) {
  CURATTR = 0x1F;
  Cursor(3, 75);
  PRT("ABCDEFGHIJ");
  EXPECT_EQ(Row(3, 74, 80), " ABCDEF");
  EXPECT_EQ(Row(4, 1, 5), "GHIJ ");
  EXPECT_EQ(Attr(3, 75), 0x1F);
  EXPECT_EQ(Attr(4, 4), 0x1F);
  EXPECT_EQ(Attr(4, 5), 0x07);
  EXPECT_EQ(CursorAt(), std::make_pair(4, 5));
}

TEST_F(ScreenTest, PrtMovesTheCursorByTheWholeLength) {
  struct Case {
    int row, col, length;
    int want_row, want_col;
  };
  const Case cases[] = {
      {3, 75, 10, 4, 5},    // past the end of the row
      {3, 71, 10, 4, 1},    // ends exactly at column 80
      {3, 71, 9, 3, 80},    // stops one short of it
      {25, 71, 10, 25, 1},  // ends at row 25, column 80
      {1, 1, 0, 1, 1},      // nothing to print
      {1, 1, 80, 2, 1},
      {2, 1, 240, 5, 1},    // three whole rows
      {24, 41, 200, 25, 1},  // runs past row 25
  };
  for (const Case& c : cases) {
    page().Clear(0x07);
    Cursor(c.row, c.col);
    PRT(std::string(size_t(c.length), 'x'));
    EXPECT_EQ(CursorAt(), std::make_pair(c.want_row, c.want_col))
        << c.length << " at " << c.row << "," << c.col;
  }
}

TEST_F(ScreenTest, PrtStopsWritingAtANulAndAtTheEndOfThePage) {
  Cursor(1, 1);
  PRT(std::string("AB\0CD", 5));
  EXPECT_EQ(Row(1, 1, 6), "AB    ");
  EXPECT_EQ(CursorAt(), std::make_pair(1, 6));

  Cursor(25, 75);
  PRT("0123456789");
  EXPECT_EQ(Row(25, 75, 80), "012345");
  EXPECT_EQ(Row(1, 1, 6), "AB    ");  // nothing wraps round to the top
  EXPECT_EQ(CursorAt(), std::make_pair(25, 1));
}

TEST_F(ScreenTest, PutstrLeavesTheCursor) {
  Cursor(10, 79);
  PUTSTR(0x4E, std::string("OK!\0no", 6));
  EXPECT_EQ(Row(10, 79, 80), "OK");
  EXPECT_EQ(Row(11, 1, 3), "!  ");
  EXPECT_EQ(Attr(10, 79), 0x4E);
  EXPECT_EQ(Attr(11, 1), 0x4E);
  EXPECT_EQ(Attr(11, 2), 0x07);
  EXPECT_EQ(CursorAt(), std::make_pair(10, 79));
}

TEST_F(ScreenTest, ScrollMovesOnlyTheWindow) {
  // Every cell shows its row's letter.
  for (int row = 1; row <= 25; ++row) Write(row, 1, std::string(80, char('A' + row - 1)));
  const auto window_rows = [] {
    std::string rows;
    for (int row = 4; row <= 9; ++row) rows += Row(row, 9, 21) + "|";
    return rows;
  };

  CURATTR = 0x30;
  SCROLL(5, 10, 8, 20, 1, 1);
  EXPECT_EQ(window_rows(),
            "DDDDDDDDDDDDD|EFFFFFFFFFFFE|FGGGGGGGGGGGF|GHHHHHHHHHHHG|H           H|IIIIIIIIIIIII|");
  EXPECT_EQ(Attr(8, 10), 0x30);
  EXPECT_EQ(Attr(8, 21), 0x07);
  EXPECT_EQ(Attr(7, 10), 0x07);  // moved rows keep their own attributes

  SCROLL(5, 10, 8, 20, 2, 0);
  EXPECT_EQ(window_rows(),
            "DDDDDDDDDDDDD|E           E|F           F|GFFFFFFFFFFFG|HGGGGGGGGGGGH|IIIIIIIIIIIII|");

  SCROLL(5, 10, 8, 20, 0, 1);
  EXPECT_EQ(window_rows(),
            "DDDDDDDDDDDDD|E           E|F           F|G           G|H           H|IIIIIIIIIIIII|");

  Write(6, 10, "Z");
  SCROLL(5, 10, 8, 20, 9, 0);  // more lines than the window has
  EXPECT_EQ(Row(6, 10, 10), " ");

  Write(6, 10, "Z");
  SCROLL(5, 10, 8, 20, 1, 2);  // no such direction
  SCROLL(5, 10, 8, 20, 1, -1);
  EXPECT_EQ(Row(6, 10, 10), "Z");
}

TEST_F(ScreenTest, ScrollWholeScreen) {
  Write(1, 1, "top");
  Write(25, 1, "bottom");
  CURATTR = 0x17;
  SCROLL(1, 1, 25, 80, 1, 1);
  EXPECT_EQ(Row(24, 1, 6), "bottom");
  EXPECT_EQ(Row(25, 1, 6), "      ");
  EXPECT_EQ(Attr(25, 80), 0x17);
  SCROLL(1, 1, 25, 80, 1, 0);
  EXPECT_EQ(Row(1, 1, 3), "   ");
  EXPECT_EQ(Row(25, 1, 6), "bottom");
  EXPECT_EQ(Attr(1, 1), 0x17);
}

TEST_F(ScreenTest, NonblankLooksAtCountCellsFromTheCursor) {
  Write(5, 80, "X");
  struct Case {
    int row, col;
    int16_t count, want;
  };
  const Case cases[] = {
      {5, 71, 10, 1},   // the tenth cell
      {5, 71, 9, 0},    // one short of it
      {4, 80, 81, 1},   // across the end of row 4
      {4, 80, 80, 0},
      {5, 80, 1, 1},
      {6, 1, 32767, 0},  // runs off the end of the page
      {5, 80, 0, 0},
      {5, 80, -5, 0},
  };
  for (const Case& c : cases) {
    Cursor(c.row, c.col);
    int16_t result = -1;
    NONBLANK(c.count, result);
    EXPECT_EQ(result, c.want) << c.count << " from " << c.row << "," << c.col;
  }
  page().Put(11, 0, 0x00, 0x07);  // a NUL is not a space
  Cursor(12, 1);
  int16_t result = -1;
  NONBLANK(int16_t(1), result);
  EXPECT_EQ(result, 1);
}

TEST_F(ScreenTest, Vidcolor) {
  int16_t result = -1;
  VIDCOLOR(result);
  EXPECT_EQ(result, 1);
  page().equipment = platform::kEquipmentMonochrome;
  VIDCOLOR(result);
  EXPECT_EQ(result, 0);
}

TEST_F(ScreenTest, PaintatrCursorCell) {
  Write(7, 7, "Q");
  Cursor(7, 7);
  PAINTATR(int16_t(0x5A), int16_t(1));
  EXPECT_EQ(Attr(7, 7), 0x5A);
  EXPECT_EQ(Row(7, 7, 7), "Q");
  PAINTATR(int16_t(0x11), int16_t(2));  // not a group list
  EXPECT_EQ(Attr(7, 7), 0x5A);
}

TEST_F(ScreenTest, PaintatrGroups) {
  Write(3, 1, "abcdef");
  const std::string groups = {
      3, 5, 0x1F, 6, 0x2E, char(0xFF),  // row 3: columns 5 and 6
      4, 1, 0x4F, 0, 0x11, 81, 0x11, char(0xFF),  // row 4: column 1; 0 and 81 are off the page
      26, 1, 0x22, char(0xFF),  // no row 26
      25, 80, 0x70, char(0xFF),
      char(0xFF),
      10, 10, 0x33,  // after the end of the list
  };
  PAINTATR(groups, int16_t(2));
  EXPECT_EQ(Attr(3, 5), 0x1F);
  EXPECT_EQ(Attr(3, 6), 0x2E);
  EXPECT_EQ(Attr(3, 4), 0x07);
  EXPECT_EQ(Attr(4, 1), 0x4F);
  EXPECT_EQ(Attr(25, 80), 0x70);
  EXPECT_EQ(Attr(10, 10), 0x07);
  EXPECT_EQ(Row(3, 1, 6), "abcdef");

  // A list that stops without its end marks, even inside a pair.
  PAINTATR(std::string{12, 1, 0x61, 2}, int16_t(2));
  EXPECT_EQ(Attr(12, 1), 0x61);
  EXPECT_EQ(Attr(12, 2), 0x07);
  PAINTATR(std::string{12, 3, 0x62}, int16_t(1));  // not an attribute
  EXPECT_EQ(Attr(12, 3), 0x07);
}

TEST_F(ScreenTest, PaintatrRowsOneTo23) {
  Write(1, 1, "keep");
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(std::string(80, char(0x10 + row)));
  rows[4].resize(10);  // row 5 gives only ten attributes
  PAINTATR(rows, int16_t(0));
  EXPECT_EQ(Attr(1, 1), 0x11);
  EXPECT_EQ(Attr(23, 80), 0x10 + 23);
  EXPECT_EQ(Attr(24, 1), 0x07);
  EXPECT_EQ(Attr(25, 80), 0x07);
  EXPECT_EQ(Attr(5, 10), 0x15);
  EXPECT_EQ(Attr(5, 11), 0x07);
  EXPECT_EQ(Row(1, 1, 4), "keep");

  page().Clear(0x07);
  PAINTATR(std::span<const std::string>(rows.data(), 2), int16_t(-4));
  EXPECT_EQ(Attr(2, 80), 0x12);
  EXPECT_EQ(Attr(3, 1), 0x07);
  PAINTATR(rows, int16_t(2));  // a group list is not rows
  EXPECT_EQ(Attr(3, 1), 0x07);
}

}  // namespace
}  // namespace korvan::applib
