#include "platform/attribute_style.h"

#include <gtest/gtest.h>

namespace korvan::platform {
namespace {

TEST(AttributeStyleTest, SplitsForegroundBackgroundAndBit7) {
  struct Case {
    uint8_t attribute;
    BlinkBit bit7;
    int foreground, background;
    bool blink;
  } cases[] = {
      {0x07, BlinkBit::kBlink, 7, 0, false},
      {0x1F, BlinkBit::kBlink, 15, 1, false},
      {0x8E, BlinkBit::kBlink, 14, 0, true},
      {0xF0, BlinkBit::kBlink, 0, 7, true},
      {0x8E, BlinkBit::kBrightBackground, 14, 8, false},
      {0xF0, BlinkBit::kBrightBackground, 0, 15, false},
  };
  for (const Case& c : cases) {
    PcColours pc = SplitAttribute(c.attribute, c.bit7);
    EXPECT_EQ(pc.foreground, c.foreground) << std::hex << int(c.attribute);
    EXPECT_EQ(pc.background, c.background) << std::hex << int(c.attribute);
    EXPECT_EQ(pc.blink, c.blink) << std::hex << int(c.attribute);
  }
}

TEST(AttributeStyleTest, PcColourOrderAgainstTerminalOrder) {
  // PC: 1 blue, 3 cyan, 4 red, 6 brown; terminal: 1 red, 3 yellow, 4 blue, 6 cyan.
  struct Case {
    int pc, ansi;
  } cases[] = {{0, 0}, {1, 4}, {2, 2}, {3, 6}, {4, 1}, {5, 5}, {6, 3}, {7, 7},
               {8, 8}, {9, 12}, {10, 10}, {11, 14}, {12, 9}, {13, 13}, {14, 11}, {15, 15}};
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiColour(c.pc), c.ansi) << c.pc;
    EXPECT_EQ(PcColour(c.ansi), c.pc) << c.ansi;
  }
}

TerminalStyle Colours(int fg, int bg) {
  TerminalStyle s;
  s.foreground = fg;
  s.background = bg;
  return s;
}

TEST(AttributeStyleTest, SixteenColourTerminal) {
  TerminalStyle bright_on_blue = Colours(15, 4);
  EXPECT_EQ(StyleFor(0x1F, 16), bright_on_blue);
  EXPECT_EQ(StyleFor(0x1F, 256), bright_on_blue);
  EXPECT_EQ(StyleFor(0x4E, 16), Colours(11, 1));  // yellow on red
  TerminalStyle blinking = Colours(9, 3);         // light red on brown
  blinking.blink = true;
  EXPECT_EQ(StyleFor(0xEC, 16), blinking);
  EXPECT_EQ(StyleFor(0xEC, 16, BlinkBit::kBrightBackground), Colours(9, 11));
}

TEST(AttributeStyleTest, EightColourTerminalShowsBrightAsBold) {
  TerminalStyle bold_white_on_blue = Colours(7, 4);
  bold_white_on_blue.bold = true;
  EXPECT_EQ(StyleFor(0x1F, 8), bold_white_on_blue);
  EXPECT_EQ(StyleFor(0x17, 8), Colours(7, 4));
  // A bright background has only its dim form.
  EXPECT_EQ(StyleFor(0xE0, 8, BlinkBit::kBrightBackground), Colours(0, 3));
}

TEST(AttributeStyleTest, MonochromeTerminalReadsAttributesAsTheMonochromeAdapter) {
  struct Case {
    uint8_t attribute;
    bool bold, underline, reverse, blink, hidden;
  } cases[] = {
      {0x07, false, false, false, false, false},
      {0x0F, true, false, false, false, false},
      {0x01, false, true, false, false, false},
      {0x09, true, true, false, false, false},
      {0x70, false, false, true, false, false},
      {0xF0, false, false, true, true, false},
      {0x00, false, false, false, false, true},
      {0x87, false, false, false, true, false},
      {0x1F, true, false, false, false, false},  // colour attributes: text as text
      {0x30, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    TerminalStyle s = StyleFor(c.attribute, 0);
    EXPECT_EQ(s.foreground, -1);
    EXPECT_EQ(s.background, -1);
    EXPECT_EQ(s.bold, c.bold) << std::hex << int(c.attribute);
    EXPECT_EQ(s.underline, c.underline) << std::hex << int(c.attribute);
    EXPECT_EQ(s.reverse, c.reverse) << std::hex << int(c.attribute);
    EXPECT_EQ(s.blink, c.blink) << std::hex << int(c.attribute);
    EXPECT_EQ(s.hidden, c.hidden) << std::hex << int(c.attribute);
  }
}

}  // namespace
}  // namespace korvan::platform
