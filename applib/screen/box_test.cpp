#include "applib/screen/box.h"

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "applib/screen/colours.h"
#include "applib/testing/screen_fixture.h"

namespace korvan::applib {
namespace {

using testing::ScreenTest;
using testing::Utf8;

constexpr Line N = Line::kNone;
constexpr Line S = Line::kSingle;
constexpr Line D = Line::kDouble;

int ArmCount(const Arms& a) {
  return (a.up != N) + (a.down != N) + (a.left != N) + (a.right != N);
}
bool EvenAxes(const Arms& a) {
  const auto even = [](Line x, Line y) { return x == N || y == N || x == y; };
  return even(a.up, a.down) && even(a.left, a.right);
}

// The table holds every shape that a line can take (at least two arms, no
// axis half single and half double) exactly once, in code order.
TEST(LineCharacters, EveryShapeOnceInCodeOrder) {
  std::set<std::tuple<Line, Line, Line, Line>> seen;
  for (size_t i = 0; i < kLineCharacters.size(); ++i) {
    const LineCharacter& c = kLineCharacters[i];
    EXPECT_EQ(c.code, kFirstLineCharacter + i);
    EXPECT_GE(ArmCount(c.arms), 2) << Utf8(c.code);
    EXPECT_TRUE(EvenAxes(c.arms)) << Utf8(c.code);
    EXPECT_TRUE(seen.insert({c.arms.up, c.arms.down, c.arms.left, c.arms.right}).second)
        << Utf8(c.code);
  }
  const Line weights[] = {N, S, D};
  for (Line u : weights)
    for (Line d : weights)
      for (Line l : weights)
        for (Line r : weights) {
          const Arms arms{u, d, l, r};
          const bool shape = ArmCount(arms) >= 2 && EvenAxes(arms);
          EXPECT_EQ(LineCharacterWith(arms).has_value(), shape);
        }
  EXPECT_FALSE(ArmsOf(0xB2).has_value());
  EXPECT_FALSE(ArmsOf(0xDB).has_value());
  EXPECT_FALSE(ArmsOf('-').has_value());
}

TEST(LineCharacters, JoinKeepsEveryArmAndIsStable) {
  for (const LineCharacter& existing : kLineCharacters) {
    for (const LineCharacter& placed : kLineCharacters) {
      const uint8_t joined = PlaceLine(existing.code, placed.code, placed.arms);
      const std::optional<Arms> arms = ArmsOf(joined);
      ASSERT_TRUE(arms.has_value()) << Utf8(existing.code) << " + " << Utf8(placed.code);
      const auto covers = [](Line got, Line a, Line b) { return got >= a && got >= b; };
      EXPECT_TRUE(covers(arms->up, existing.arms.up, placed.arms.up) &&
                  covers(arms->down, existing.arms.down, placed.arms.down) &&
                  covers(arms->left, existing.arms.left, placed.arms.left) &&
                  covers(arms->right, existing.arms.right, placed.arms.right))
          << Utf8(existing.code) << " + " << Utf8(placed.code) << " = " << Utf8(joined);
      EXPECT_EQ(PlaceLine(joined, placed.code, placed.arms), joined);
    }
    EXPECT_EQ(PlaceLine(existing.code, existing.code, existing.arms), existing.code);
  }
}

TEST(LineCharacters, BlankTakesTheGlyphAndTextStays) {
  const Arms right_only{N, N, N, S};
  EXPECT_EQ(PlaceLine(' ', 0xC4, right_only), 0xC4);
  EXPECT_EQ(PlaceLine(0x00, 0xC4, right_only), 0xC4);
  for (uint8_t text : {uint8_t('A'), uint8_t('-'), uint8_t(0xB2), uint8_t(0xDB), uint8_t(0xFF)})
    EXPECT_EQ(PlaceLine(text, 0xC4, right_only), text);
}

// A lone line drawn through a cell already holding a line character, for
// each of the 40: the cell shows the join, in the line's attribute.
TEST_F(ScreenTest, LinesCrossingEveryLineCharacter) {
  struct Case {
    const char* existing;
    const char *single_h, *double_h, *single_v, *double_v;
  };
  const Case cases[] = {
      {"│", "┼", "╪", "│", "║"}, {"┤", "┼", "╪", "┤", "╢"}, {"╡", "╪", "╪", "╡", "╣"},
      {"╢", "╫", "╬", "╢", "╢"}, {"╖", "╥", "╦", "╢", "╢"}, {"╕", "╤", "╤", "╡", "╣"},
      {"╣", "╬", "╬", "╣", "╣"}, {"║", "╫", "╬", "║", "║"}, {"╗", "╦", "╦", "╣", "╣"},
      {"╝", "╩", "╩", "╣", "╣"}, {"╜", "╨", "╩", "╢", "╢"}, {"╛", "╧", "╧", "╡", "╣"},
      {"┐", "┬", "╤", "┤", "╢"}, {"└", "┴", "╧", "├", "╟"}, {"┴", "┴", "╧", "┼", "╫"},
      {"┬", "┬", "╤", "┼", "╫"}, {"├", "┼", "╪", "├", "╟"}, {"─", "─", "═", "┼", "╫"},
      {"┼", "┼", "╪", "┼", "╫"}, {"╞", "╪", "╪", "╞", "╠"}, {"╟", "╫", "╬", "╟", "╟"},
      {"╚", "╩", "╩", "╠", "╠"}, {"╔", "╦", "╦", "╠", "╠"}, {"╩", "╩", "╩", "╬", "╬"},
      {"╦", "╦", "╦", "╬", "╬"}, {"╠", "╬", "╬", "╠", "╠"}, {"═", "═", "═", "╪", "╬"},
      {"╬", "╬", "╬", "╬", "╬"}, {"╧", "╧", "╧", "╪", "╬"}, {"╨", "╨", "╩", "╫", "╫"},
      {"╤", "╤", "╤", "╪", "╬"}, {"╥", "╥", "╦", "╫", "╫"}, {"╙", "╨", "╩", "╟", "╟"},
      {"╘", "╧", "╧", "╞", "╠"}, {"╒", "╤", "╤", "╞", "╠"}, {"╓", "╥", "╦", "╟", "╟"},
      {"╫", "╫", "╬", "╫", "╫"}, {"╪", "╪", "╪", "╪", "╬"}, {"┘", "┴", "╧", "┤", "╢"},
      {"┌", "┬", "╤", "├", "╟"},
  };
  ASSERT_EQ(std::size(cases), kLineCharacters.size());
  for (const Case& c : cases) {
    struct Through {
      int16_t top, left, bottom, right, style;
      const char* expected;
    };
    const Through lines[] = {{12, 39, 12, 41, 0, c.single_h},
                          {12, 39, 12, 41, 1, c.double_h},
                          {11, 40, 13, 40, 0, c.single_v},
                          {11, 40, 13, 40, 1, c.double_v}};
    for (const Through& l : lines) {
      Write(12, 40, c.existing);
      BOX(l.top, l.left, l.bottom, l.right, 0x2E, l.style);
      EXPECT_EQ(Row(12, 40, 40), l.expected)
          << c.existing << " crossed by line " << l.top << "," << l.left << "-" << l.bottom
          << "," << l.right << " style " << l.style;
      EXPECT_EQ(Attr(12, 40), 0x2E);
    }
  }
}

// The end cells of a lone line join with their one arm only; a line of one
// cell is a last cell of a horizontal line.
TEST_F(ScreenTest, LineEndsJoinWithOneArm) {
  enum Where { kStartsH, kEndsH, kStartsV, kEndsV, kOneCell };
  struct Case {
    const char* existing;
    Where where;
    int16_t style;
    const char* expected;
  };
  const Case cases[] = {
      {"│", kStartsH, 0, "├"}, {"║", kStartsH, 0, "╟"}, {"│", kEndsH, 0, "┤"},
      {"║", kEndsH, 0, "╢"},   {"┘", kStartsH, 0, "┴"}, {"┌", kEndsH, 0, "┬"},
      {"─", kStartsV, 0, "┬"}, {"─", kEndsV, 0, "┴"},   {"═", kStartsV, 0, "╤"},
      {"═", kEndsV, 0, "╧"},   {"╚", kStartsV, 0, "╠"}, {"│", kOneCell, 0, "┤"},
      {"┌", kOneCell, 0, "┬"}, {"│", kStartsH, 1, "╞"}, {"│", kEndsH, 1, "╡"},
      {"║", kStartsH, 1, "╠"}, {"║", kEndsH, 1, "╣"},   {"┌", kEndsH, 1, "╤"},
      {"─", kStartsV, 1, "╥"}, {"═", kEndsV, 1, "╩"},   {"┼", kEndsV, 1, "╫"},
      {"║", kOneCell, 1, "╣"}, {"┤", kStartsH, 1, "╪"},
  };
  for (const Case& c : cases) {
    Write(12, 40, c.existing);
    switch (c.where) {
      case kStartsH: BOX(12, 40, 12, 45, 0x07, c.style); break;
      case kEndsH: BOX(12, 35, 12, 40, 0x07, c.style); break;
      case kStartsV: BOX(12, 40, 16, 40, 0x07, c.style); break;
      case kEndsV: BOX(8, 40, 12, 40, 0x07, c.style); break;
      case kOneCell: BOX(12, 40, 12, 40, 0x07, c.style); break;
    }
    EXPECT_EQ(Row(12, 40, 40), c.expected)
        << c.existing << " at end kind " << c.where << " style " << c.style;
  }
}

TEST_F(ScreenTest, LoneLinesOverBlanksShowTheFullGlyph) {
  BOX(3, 5, 3, 9, 0x07, 0);
  EXPECT_EQ(Row(3, 4, 10), " ───── ");
  BOX(5, 5, 5, 9, 0x07, 1);
  EXPECT_EQ(Row(5, 4, 10), " ═════ ");
  BOX(7, 20, 10, 20, 0x07, 1);
  for (int row = 7; row <= 10; ++row) EXPECT_EQ(Row(row, 19, 21), " ║ ") << row;
  EXPECT_EQ(Row(6, 20, 20), " ");
  EXPECT_EQ(Row(11, 20, 20), " ");
  // One cell is one cell of the horizontal glyph, whichever style.
  BOX(15, 30, 15, 30, 0x07, 0);
  BOX(15, 32, 15, 32, 0x07, 1);
  EXPECT_EQ(Row(15, 29, 33), " ─ ═ ");
}

TEST_F(ScreenTest, BoxShapesAndStyles) {
  BOX(2, 2, 5, 7, 0x1E, 0);
  BOX(2, 10, 5, 15, 0x1E, 1);
  BOX(2, 18, 5, 19, 0x1E, 0);  // two columns: corners only across
  BOX(2, 22, 3, 26, 0x1E, 7);  // any style but 1 is single
  const char* expected[] = {
      " ┌────┐  ╔════╗  ┌┐  ┌───┐ ",
      " │    │  ║    ║  ││  └───┘ ",
      " │    │  ║    ║  ││        ",
      " └────┘  ╚════╝  └┘        ",
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Row(2 + i, 1, 27), expected[i]) << 2 + i;
  EXPECT_EQ(Attr(2, 2), 0x1E);
  EXPECT_EQ(Attr(3, 7), 0x1E);
  EXPECT_EQ(Attr(3, 4), 0x07);  // inside is not touched
}

TEST_F(ScreenTest, BoxAroundTextKeepsTheTextInTheBoxColour) {
  Write(5, 10, "HELLO");
  Write(6, 8, "X");
  BOX(5, 8, 7, 16, 0x4F, 0);
  EXPECT_EQ(Row(5, 8, 16), "┌─HELLO─┐");
  EXPECT_EQ(Row(6, 8, 16), "X       │");
  EXPECT_EQ(Row(7, 8, 16), "└───────┘");
  for (int col = 8; col <= 16; ++col) EXPECT_EQ(Attr(5, col), 0x4F) << col;
  EXPECT_EQ(Attr(6, 8), 0x4F);
}

TEST_F(ScreenTest, LinesAcrossABoxJoinAtBothEndsAndWhereTheyCross) {
  BOX(3, 10, 7, 20, 0x07, 0);
  BOX(3, 15, 7, 15, 0x07, 0);
  BOX(5, 10, 5, 20, 0x07, 0);
  // Ending on a double vertical line.
  BOX(3, 30, 7, 30, 0x07, 1);
  BOX(5, 25, 5, 30, 0x07, 0);
  const char* expected[] = {
      "┌────┬────┐         ║",
      "│    │    │         ║",
      "├────┼────┤    ─────╢",
      "│    │    │         ║",
      "└────┴────┘         ║",
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Row(3 + i, 10, 30), expected[i]) << 3 + i;
}

TEST_F(ScreenTest, DoubleBoxOverSingleLines) {
  BOX(2, 40, 10, 40, 0x07, 0);
  BOX(6, 30, 6, 50, 0x07, 0);
  BOX(4, 35, 8, 45, 0x07, 1);
  const char* expected[] = {
      "     │     ",
      "╔════╪════╗",
      "║    │    ║",
      "╫────┼────╫",
      "║    │    ║",
      "╚════╪════╝",
      "     │     ",
  };
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Row(3 + i, 35, 45), expected[i]) << 3 + i;
  EXPECT_EQ(Row(6, 30, 34), "─────");
}

TEST_F(ScreenTest, DrawingAgainOrLighterLeavesTheLines) {
  BOX(3, 10, 7, 20, 0x07, 1);
  BOX(5, 10, 5, 20, 0x07, 0);
  std::vector<std::string> before;
  for (int row = 3; row <= 7; ++row) before.push_back(Row(row));
  BOX(3, 10, 7, 20, 0x07, 1);  // the same again
  BOX(3, 10, 7, 20, 0x07, 0);  // single over double
  BOX(5, 10, 5, 20, 0x07, 0);
  for (int row = 3; row <= 7; ++row) EXPECT_EQ(Row(row), before[row - 3]) << row;
  EXPECT_EQ(Row(3, 10, 20), "╔═════════╗");
  EXPECT_EQ(Row(5, 10, 20), "╟─────────╢");
}

TEST_F(ScreenTest, BoxOffThePageOrReversedCorners) {
  BOX(23, 75, 30, 90, 0x07, 0);
  EXPECT_EQ(Row(23, 74, 80), " ┌─────");
  EXPECT_EQ(Row(25, 74, 80), " │     ");
  BOX(0, 0, 2, 3, 0x07, 1);
  EXPECT_EQ(Row(1, 1, 4), "  ║ ");
  EXPECT_EQ(Row(2, 1, 4), "══╝ ");

  page().Clear(0x07);
  BOX(7, 20, 3, 10, 0x07, 0);
  EXPECT_EQ(Row(3, 10, 20), "┌─────────┐");
  EXPECT_EQ(Row(7, 10, 20), "└─────────┘");
  BOX(9, 30, 9, 25, 0x07, 0);
  EXPECT_EQ(Row(9, 25, 30), "──────");
}

TEST_F(ScreenTest, DrawboxUsesTheSchemeAndDoubleLinesOnce) {
  FORE = 14;
  BACK = 9;  // kept bright here
  DBLBOX = 1;
  DRAWBOX(2, 2, 4, 6);
  EXPECT_EQ(DBLBOX, 0);
  DRAWBOX(6, 2, 8, 6);
  EXPECT_EQ(Row(2, 2, 6), "╔═══╗");
  EXPECT_EQ(Row(6, 2, 6), "┌───┐");
  EXPECT_EQ(Attr(2, 2), 0x9E);
  EXPECT_EQ(Attr(8, 6), 0x9E);

  DBLBOX = -3;
  DRAWBOX(10, 2, 12, 6);
  EXPECT_EQ(Row(10, 2, 6), "╔═══╗");
  EXPECT_EQ(DBLBOX, 0);
}

}  // namespace
}  // namespace korvan::applib
