// The BIOS video services that the screen operations use, acting on the
// program's text page: cursor position, window scroll, video mode and the
// equipment word. Rows and columns are 0-based here, as the BIOS numbers them.
#pragma once

#include <cstdint>

namespace korvan::applib::bios {

struct CursorPosition {
  int row = 0;  // 0 .. 24
  int col = 0;  // 0 .. 79
};

// Interrupt 10h, function 03h: the cursor of page 0.
CursorPosition GetCursor();
// Interrupt 10h, function 02h. A position off the page is pulled onto its
// nearest edge.
void SetCursor(int row, int col);

// Interrupt 10h, functions 06h (up) and 07h (down): moves the window's rows
// by `lines` and fills the rows that come free with spaces in `attr`. A count
// of 0, below 0, or at least the window's height blanks the whole window.
// The window is cut to the page; a window with top > bottom or left > right
// after that is left alone.
void ScrollWindow(bool up, int lines, int top, int left, int bottom, int right,
                  uint8_t attr);

// Interrupt 10h, function 0Fh: 7 on the monochrome adapter, else 3 (80 x 25
// colour text).
int VideoMode();

// Interrupt 11h.
uint16_t EquipmentWord();

}  // namespace korvan::applib::bios
