#include "applib/screen/box.h"

#include <algorithm>
#include <utility>

#include "applib/screen/colours.h"
#include "platform/text_page.h"

namespace korvan::applib {
namespace {

constexpr Line _ = Line::kNone;
constexpr Line S = Line::kSingle;
constexpr Line D = Line::kDouble;

Line Heavier(Line a, Line b) { return std::max(a, b); }

// Both arms of an axis present with different weights become double.
void EvenAxis(Line& a, Line& b) {
  if (a != Line::kNone && b != Line::kNone && a != b) a = b = Line::kDouble;
}

struct Glyphs {
  uint8_t horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
  Line weight;
};

constexpr Glyphs kDoubleGlyphs = {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, D};
constexpr Glyphs kSingleGlyphs = {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, S};

void Place(int row, int col, uint8_t glyph, const Arms& arms, uint8_t attr) {
  if (row < 1 || row > platform::kRows || col < 1 || col > platform::kColumns) return;
  platform::TextPage& page = platform::Page();
  page.Put(row - 1, col - 1, PlaceLine(page.character(row - 1, col - 1), glyph, arms), attr);
}

}  // namespace

//                                                       up down left right
const std::array<LineCharacter, 40> kLineCharacters = {{
    {0xB3, {S, S, _, _}},  // │
    {0xB4, {S, S, S, _}},  // ┤
    {0xB5, {S, S, D, _}},  // ╡
    {0xB6, {D, D, S, _}},  // ╢
    {0xB7, {_, D, S, _}},  // ╖
    {0xB8, {_, S, D, _}},  // ╕
    {0xB9, {D, D, D, _}},  // ╣
    {0xBA, {D, D, _, _}},  // ║
    {0xBB, {_, D, D, _}},  // ╗
    {0xBC, {D, _, D, _}},  // ╝
    {0xBD, {D, _, S, _}},  // ╜
    {0xBE, {S, _, D, _}},  // ╛
    {0xBF, {_, S, S, _}},  // ┐
    {0xC0, {S, _, _, S}},  // └
    {0xC1, {S, _, S, S}},  // ┴
    {0xC2, {_, S, S, S}},  // ┬
    {0xC3, {S, S, _, S}},  // ├
    {0xC4, {_, _, S, S}},  // ─
    {0xC5, {S, S, S, S}},  // ┼
    {0xC6, {S, S, _, D}},  // ╞
    {0xC7, {D, D, _, S}},  // ╟
    {0xC8, {D, _, _, D}},  // ╚
    {0xC9, {_, D, _, D}},  // ╔
    {0xCA, {D, _, D, D}},  // ╩
    {0xCB, {_, D, D, D}},  // ╦
    {0xCC, {D, D, _, D}},  // ╠
    {0xCD, {_, _, D, D}},  // ═
    {0xCE, {D, D, D, D}},  // ╬
    {0xCF, {S, _, D, D}},  // ╧
    {0xD0, {D, _, S, S}},  // ╨
    {0xD1, {_, S, D, D}},  // ╤
    {0xD2, {_, D, S, S}},  // ╥
    {0xD3, {D, _, _, S}},  // ╙
    {0xD4, {S, _, _, D}},  // ╘
    {0xD5, {_, S, _, D}},  // ╒
    {0xD6, {_, D, _, S}},  // ╓
    {0xD7, {D, D, S, S}},  // ╫
    {0xD8, {S, S, D, D}},  // ╪
    {0xD9, {S, _, S, _}},  // ┘
    {0xDA, {_, S, _, S}},  // ┌
}};

std::optional<Arms> ArmsOf(uint8_t ch) {
  if (ch < kFirstLineCharacter || ch > kLastLineCharacter) return std::nullopt;
  return kLineCharacters[ch - kFirstLineCharacter].arms;
}

std::optional<uint8_t> LineCharacterWith(const Arms& arms) {
  for (const LineCharacter& c : kLineCharacters)
    if (c.arms == arms) return c.code;
  return std::nullopt;
}

uint8_t PlaceLine(uint8_t existing, uint8_t glyph, const Arms& placed) {
  if (existing == 0x00 || existing == ' ') return glyph;
  const std::optional<Arms> old = ArmsOf(existing);
  if (!old) return existing;

  Arms joined = {Heavier(old->up, placed.up), Heavier(old->down, placed.down),
                 Heavier(old->left, placed.left), Heavier(old->right, placed.right)};
  EvenAxis(joined.up, joined.down);
  EvenAxis(joined.left, joined.right);
  // The joined arms hold the existing character's (two or more, each axis
  // even), and every such set of arms has its character.
  return LineCharacterWith(joined).value_or(existing);
}

void BOX(const int16_t& top_in, const int16_t& left_in, const int16_t& bottom_in,
         const int16_t& right_in, const int16_t& attr_in, const int16_t& style) {
  const int top = std::min(top_in, bottom_in), bottom = std::max(top_in, bottom_in);
  const int left = std::min(left_in, right_in), right = std::max(left_in, right_in);
  const uint8_t attr = uint8_t(attr_in);
  const Glyphs& g = style == 1 ? kDoubleGlyphs : kSingleGlyphs;
  const Line w = g.weight;
  const Arms horizontal = {_, _, w, w};
  const Arms vertical = {w, w, _, _};

  if (top == bottom) {
    for (int col = left; col <= right; ++col) {
      Arms arms = horizontal;
      if (col == right) arms.right = _;        // last cell (also a lone one)
      else if (col == left) arms.left = _;     // first cell
      Place(top, col, g.horizontal, arms, attr);
    }
    return;
  }
  if (left == right) {
    for (int row = top; row <= bottom; ++row) {
      Arms arms = vertical;
      if (row == top) arms.up = _;
      else if (row == bottom) arms.down = _;
      Place(row, left, g.vertical, arms, attr);
    }
    return;
  }

  Place(top, left, g.top_left, {_, w, _, w}, attr);
  for (int col = left + 1; col <= right - 1; ++col) Place(top, col, g.horizontal, horizontal, attr);
  Place(top, right, g.top_right, {_, w, w, _}, attr);
  for (int row = top + 1; row <= bottom - 1; ++row) Place(row, right, g.vertical, vertical, attr);
  Place(bottom, right, g.bottom_right, {w, _, w, _}, attr);
  for (int col = right - 1; col >= left + 1; --col) Place(bottom, col, g.horizontal, horizontal, attr);
  Place(bottom, left, g.bottom_left, {w, _, _, w}, attr);
  for (int row = bottom - 1; row >= top + 1; --row) Place(row, left, g.vertical, vertical, attr);
}

void DRAWBOX(const int16_t& top, const int16_t& left, const int16_t& bottom,
             const int16_t& right) {
  const int16_t attr = int16_t(BACK * 16 + FORE);
  const bool twin = DBLBOX != 0;
  BOX(top, left, bottom, right, attr, twin ? int16_t(1) : int16_t(0));
  if (twin) DBLBOX = 0;
}

}  // namespace korvan::applib
