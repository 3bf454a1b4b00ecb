#include "applib/screen/bios.h"

#include <algorithm>
#include <cstring>

#include "platform/text_page.h"

namespace korvan::applib::bios {

using platform::kColumns;
using platform::kRows;

CursorPosition GetCursor() {
  const platform::TextPage& page = platform::Page();
  return {page.cursor_row, page.cursor_col};
}

void SetCursor(int row, int col) {
  platform::TextPage& page = platform::Page();
  page.cursor_row = std::clamp(row, 0, kRows - 1);
  page.cursor_col = std::clamp(col, 0, kColumns - 1);
}

void ScrollWindow(bool up, int lines, int top, int left, int bottom, int right,
                  uint8_t attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kColumns - 1);
  if (top > bottom || left > right) return;

  platform::TextPage& page = platform::Page();
  uint8_t* mem = page.memory();
  const int height = bottom - top + 1;
  const int width_bytes = (right - left + 1) * 2;
  const int moved = (lines <= 0 || lines >= height) ? 0 : height - lines;
  const int shift = height - moved;  // rows that come free

  // Rows keep their order; copying away from the side that comes free never
  // reads a row already overwritten.
  for (int i = 0; i < moved; ++i) {
    const int to = up ? top + i : bottom - i;
    const int from = up ? to + shift : to - shift;
    std::memmove(mem + platform::TextPage::Offset(to, left),
                 mem + platform::TextPage::Offset(from, left), width_bytes);
  }
  for (int i = 0; i < shift; ++i) {
    const int row = up ? bottom - i : top + i;
    for (int col = left; col <= right; ++col) page.Put(row, col, ' ', attr);
  }
}

int VideoMode() { return platform::Page().monochrome() ? 7 : 3; }

uint16_t EquipmentWord() { return platform::Page().equipment; }

}  // namespace korvan::applib::bios
