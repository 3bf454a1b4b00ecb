// What the terminal is to show for the page: the screen state between the
// page (the grid of cells) and the terminal output. Pure: composing a frame
// touches no terminal.
//
// A terminal of at least 80 x 25 shows the page in its top left corner, in
// the styles of the cells' attribute bytes, with the page's cursor; the
// rest stays blank in the terminal's own colours. A smaller terminal shows
// only a message that asks for a larger one, and no cursor.
#pragma once

#include <string>
#include <vector>

#include "platform/attribute_style.h"
#include "platform/text_page.h"

namespace korvan::platform {

// What the presenter knows about the terminal.
struct TerminalTraits {
  int rows = kRows;
  int columns = kColumns;
  int colours = 16;      // as for StyleFor: 16, 8, or fewer for monochrome
  bool unicode = true;   // false: glyphs as their ASCII stand-ins
  BlinkBit bit7 = BlinkBit::kBlink;
};

// Cursor visibility in the terms of curses' curs_set().
enum class CursorMode { kHidden = 0, kNormal = 1, kBlock = 2 };

// A hidden shape, or one that starts past its end, hides the cursor; a
// shape that covers the upper half of the cell (start <= end / 2) is a
// block; anything else is the normal underline cursor.
CursorMode CursorModeFor(const CursorShape& shape);

struct FrameCell {
  char32_t character = U' ';
  TerminalStyle style;
  bool operator==(const FrameCell&) const = default;
};

struct Frame {
  int rows = 0;
  int columns = 0;
  std::vector<FrameCell> cells;  // row-major, rows * columns
  bool page_shown = false;       // false: the message for a small terminal
  int cursor_row = 0;
  int cursor_col = 0;
  CursorMode cursor = CursorMode::kHidden;

  const FrameCell& at(int row, int col) const { return cells[row * columns + col]; }
  // The characters of one row as UTF-8.
  std::string RowText(int row) const;
};

Frame ComposeFrame(const TextPage& page, const TerminalTraits& traits);

}  // namespace korvan::platform
