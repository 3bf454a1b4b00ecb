// Single- and double-line boxes and lone lines that join into the lines
// already on the page.
//
// Each of the 40 line-drawing characters B3h-DAh of code page 437 is read as
// four arms (up, down, left, right), each absent, single or double. Placing a
// line into a cell:
//   - a NUL or a space becomes the line's own glyph;
//   - a line-drawing character becomes the join: in each direction the
//     heavier of its arm and the placed arm; where both arms of one axis are
//     then present with different weights, both become double. Some character
//     always has exactly the resulting arms;
//   - any other character stays (the line passes behind text).
// The cell's attribute becomes the box's in every case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "applib/shared_variables.h"

namespace korvan::applib {

enum class Line : uint8_t { kNone = 0, kSingle = 1, kDouble = 2 };

struct Arms {
  Line up = Line::kNone;
  Line down = Line::kNone;
  Line left = Line::kNone;
  Line right = Line::kNone;
  friend bool operator==(const Arms&, const Arms&) = default;
};

struct LineCharacter {
  uint8_t code;
  Arms arms;
};

inline constexpr uint8_t kFirstLineCharacter = 0xB3;
inline constexpr uint8_t kLastLineCharacter = 0xDA;

// The 40 line-drawing characters in code order.
extern const std::array<LineCharacter, 40> kLineCharacters;

// The arms of a line-drawing character; nothing for any other character.
std::optional<Arms> ArmsOf(uint8_t ch);
// The line-drawing character with exactly these arms, if there is one.
std::optional<uint8_t> LineCharacterWith(const Arms& arms);
// The character of a cell holding `existing` after `glyph`, with the arms
// `placed`, is put there.
uint8_t PlaceLine(uint8_t existing, uint8_t glyph, const Arms& placed);

// Draws in attribute attr, double lines for style 1, single for any other:
//   - top = bottom: a lone horizontal line, left to right. Its first cell
//     joins with its right arm only, its last with its left arm only; a line
//     of one cell is a last cell.
//   - else left = right: a lone vertical line, top to bottom; first cell down
//     arm only, last cell up arm only.
//   - else a box: top-left corner, top edge left to right, top-right corner,
//     right edge downwards, bottom-right corner, bottom edge right to left,
//     bottom-left corner, left edge upwards; every cell with all the arms of
//     its glyph.
// Corners given in reverse are put in order; cells off the page are skipped.
void BOX(const int16_t& top, const int16_t& left, const int16_t& bottom,
         const int16_t& right, const int16_t& attr, const int16_t& style);

// BOX in BACK * 16 + FORE (BACK as it is, also above 7): double lines when
// DBLBOX (the one-shot request) is non-zero, which it then clears; else
// single lines.
void DRAWBOX(const int16_t& top, const int16_t& left, const int16_t& bottom,
             const int16_t& right);

}  // namespace korvan::applib
