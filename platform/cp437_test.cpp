#include "platform/cp437.h"

#include <cctype>
#include <set>

#include <gtest/gtest.h>

namespace korvan::platform {
namespace {

TEST(Cp437Test, GlyphsAsThePcScreenShowsThem) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},  {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'},
      {0x0F, U'☼'},  {0x10, U'►'}, {0x18, U'↑'}, {0x1B, U'←'}, {0x1F, U'▼'},
      {'A', U'A'},   {'~', U'~'},  {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'},
      {0xA8, U'¿'},  {0xB0, U'░'}, {0xB3, U'│'}, {0xBA, U'║'}, {0xBF, U'┐'},
      {0xC4, U'─'},  {0xC5, U'┼'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xCE, U'╬'},
      {0xD8, U'╪'},  {0xD9, U'┘'}, {0xDA, U'┌'}, {0xDB, U'█'}, {0xDF, U'▀'},
      {0xE1, U'ß'},  {0xE3, U'π'}, {0xEA, U'Ω'}, {0xF8, U'°'}, {0xFB, U'√'},
      {0xFE, U'■'},  {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << std::hex << int(c.byte);
  }
}

TEST(Cp437Test, LineDrawingRangeIsUnicodeBoxDrawing) {
  for (int b = 0xB3; b <= 0xDA; ++b) {
    char32_t u = Cp437ToUnicode(uint8_t(b));
    EXPECT_GE(u, 0x2500u) << std::hex << b;
    EXPECT_LE(u, 0x257Fu) << std::hex << b;
  }
}

TEST(Cp437Test, EveryByteReadsBackFromItsGlyph) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    char32_t u = Cp437ToUnicode(uint8_t(b));
    EXPECT_TRUE(seen.insert(u).second) << "glyph of " << std::hex << b << " used twice";
    EXPECT_EQ(UnicodeToCp437(u), std::optional<uint8_t>(b)) << std::hex << b;
  }
  EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(0x00)), std::optional<uint8_t>(0x20));
}

TEST(Cp437Test, LookAlikesAndCharactersOutsideTheCodePage) {
  EXPECT_EQ(UnicodeToCp437(U'β'), std::optional<uint8_t>(0xE1));
  EXPECT_EQ(UnicodeToCp437(U'μ'), std::optional<uint8_t>(0xE6));
  EXPECT_EQ(UnicodeToCp437(U'\u2126'), std::optional<uint8_t>(0xEA));
  for (char32_t u : {U'€', U'中', U'\u0007', U'\u0085', U'\U0001F600'}) {
    EXPECT_EQ(UnicodeToCp437(u), std::nullopt) << std::hex << uint32_t(u);
  }
}

TEST(Cp437Test, AsciiStandIns) {
  struct Case {
    uint8_t byte;
    char ascii;
  } cases[] = {
      {'A', 'A'}, {0x00, ' '}, {0xFF, ' '}, {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'},
      {0xCD, '-'}, {0xC9, '+'}, {0xC5, '+'}, {0xDA, '+'}, {0xB1, '#'}, {0xDB, '#'},
      {0x82, 'e'}, {0x8E, 'A'}, {0xA5, 'N'}, {0x10, '>'}, {0x9C, '?'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToAscii(c.byte), c.ascii) << std::hex << int(c.byte);
  for (int b = 0; b < 256; ++b) {
    EXPECT_TRUE(std::isprint(static_cast<unsigned char>(Cp437ToAscii(uint8_t(b))))) << std::hex << b;
  }
}

}  // namespace
}  // namespace korvan::platform
