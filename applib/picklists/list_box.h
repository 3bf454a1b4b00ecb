// The window of a pick list and what every list draws in it: a box whose
// inner rows top + 1 to bottom - 1 show one entry each, and the two help
// lines at the foot of the screen. Rows and columns are numbered from 1.
#pragma once

#include <cstdint>
#include <string>

namespace korvan::applib {

class ListBox {
 public:
  ListBox(int16_t top, int16_t left, int16_t bottom, int16_t right)
      : top_(top), left_(left), bottom_(bottom), right_(right) {}

  // A list works only in a box that lies on the page with at least two
  // entry rows and room for an entry line (bottom - top >= 3, right - left
  // >= 3); in any other box it does nothing.
  bool usable() const;
  // H, the number of entry rows.
  int rows() const { return bottom_ - top_ - 1; }

  // Blanks the whole box area in CURATTR.
  void Blank() const;
  // DRAWBOX with double lines.
  void DrawFrame() const;
  // The entry line of window row `row` (1 to H) in CURATTR: a space, then
  // `text`, padded with spaces or cut to right - left - 2 characters, from
  // column left + 1. The last inner column is not written.
  void DrawEntry(int row, const std::string& text) const;
  // The same in the reversed colours (SETREV); the normal colours (SETNORM)
  // are current afterwards.
  void DrawHighlighted(int row, const std::string& text) const;
  // Blanks the inner rows from window row `row` to H in CURATTR; nothing
  // when `row` > H.
  void BlankFrom(int row) const;
  // Moves the inner area one line down (a blank line comes in at the top)
  // or up (at the bottom).
  void ScrollDown() const;
  void ScrollUp() const;

 private:
  int16_t top_, left_, bottom_, right_;
};

// Row 24: "Move cursor by use of ↑ ↓ HOME END PGUP PGDN"; row 25: "Use ESC
// to abandon selection or ←┘ to return selection"; each centred in 80
// columns and printed from column 1 in CURATTR (code page 437: 18h ↑,
// 19h ↓, 1Bh ←, D9h ┘).
void PrintHelpLines();

}  // namespace korvan::applib
