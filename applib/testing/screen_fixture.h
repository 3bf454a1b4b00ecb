// A fixture for tests of the screen operations: fresh shared variables, a
// blank page in attribute 07h with the cursor at the top left on the colour
// adapter, a known colour scheme, and rows read back as UTF-8 so that
// pictures of boxes can be compared as they look.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "applib/screen/box.h"
#include "applib/screen/colours.h"
#include "applib/screen/text_output.h"
#include "applib/shared_variables.h"
#include "platform/text_page.h"

namespace korvan::applib::testing {

// Code page 437 B3h-DAh in code order.
inline constexpr std::string_view kLineGlyphs =
    "│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌";

// The code page 437 text of a UTF-8 text made of ASCII and line glyphs.
inline std::string Cp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    if (uint8_t(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    const size_t at = kLineGlyphs.find(utf8.substr(i, 3));
    EXPECT_TRUE(at != std::string_view::npos && at % 3 == 0) << "no glyph in " << utf8;
    out += char(0xB3 + at / 3);
    i += 3;
  }
  return out;
}

// One code page 437 character as UTF-8; a NUL shows as '.', any other
// character beyond ASCII and the line glyphs as '?'.
inline std::string Utf8(uint8_t ch) {
  if (ch == 0) return ".";
  if (ch >= 0x20 && ch < 0x7F) return std::string(1, char(ch));
  if (ch >= 0xB3 && ch <= 0xDA) return std::string(kLineGlyphs.substr((ch - 0xB3) * 3, 3));
  return "?";
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedVariables();
    platform::TextPage& p = page();
    p.Clear(0x07);
    p.cursor_row = 0;
    p.cursor_col = 0;
    p.equipment = platform::kEquipmentColour80;
    FORE = 7;
    BACK = 1;
    FORE2 = 14;
    BACK2 = 4;
  }

  static platform::TextPage& page() { return platform::Page(); }

  // Row and columns numbered from 1, as in the library's interfaces.
  static std::string Row(int row, int from = 1, int to = platform::kColumns) {
    std::string out;
    for (int col = from; col <= to; ++col) out += Utf8(page().character(row - 1, col - 1));
    return out;
  }
  static uint8_t Char(int row, int col) { return page().character(row - 1, col - 1); }
  static uint8_t Attr(int row, int col) { return page().attribute(row - 1, col - 1); }
  // Writes a UTF-8 text of ASCII and line glyphs from (row, col) in attr.
  static void Write(int row, int col, std::string_view utf8, uint8_t attr = 0x07) {
    for (const char ch : Cp437(utf8)) page().Put(row - 1, col++ - 1, uint8_t(ch), attr);
  }
  static void Cursor(int row, int col) {
    page().cursor_row = row - 1;
    page().cursor_col = col - 1;
  }
  static std::pair<int, int> CursorAt() {
    return {page().cursor_row + 1, page().cursor_col + 1};
  }
};

}  // namespace korvan::applib::testing
