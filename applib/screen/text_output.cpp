#include "applib/screen/text_output.h"

#include "applib/screen/bios.h"
#include "applib/screen/colours.h"
#include "platform/text_page.h"

namespace korvan::applib {
namespace {

using platform::kColumns;
using platform::kRows;

constexpr int kCells = kRows * kColumns;

// Index of the cursor cell in the page, 0 .. kCells - 1; kCells, where
// nothing is written, for a cursor off the page.
int CursorCell() {
  const bios::CursorPosition at = bios::GetCursor();
  if (at.row < 0 || at.row >= kRows || at.col < 0 || at.col >= kColumns) return kCells;
  return at.row * kColumns + at.col;
}

void SetAttribute(int row, int col, uint8_t attr) {
  platform::Page().memory()[platform::TextPage::Offset(row, col) + 1] = attr;
}

}  // namespace

void PUTSTR(const int16_t& attr, const std::string& text) {
  uint8_t* mem = platform::Page().memory();
  int cell = CursorCell();
  for (const char ch : text) {
    if (ch == '\0' || cell >= kCells) break;
    mem[cell * 2] = uint8_t(ch);
    mem[cell * 2 + 1] = uint8_t(attr);
    ++cell;
  }
}

void PRT(const std::string& text) {
  PUTSTR(CURATTR, text);

  const bios::CursorPosition at = bios::GetCursor();
  int row = at.row + 1;
  long col = at.col + 1 + long(text.size());
  row += int((col - 1) / kColumns);
  col = (col - 1) % kColumns + 1;
  if (row > kRows) {
    row = kRows;
    col = 1;
  }
  bios::SetCursor(row - 1, int(col) - 1);
}

void NONBLANK(const int16_t& count, int16_t& result) {
  const uint8_t* mem = platform::Page().memory();
  const int first = CursorCell();
  result = 0;
  for (int cell = first; cell < first + count && cell < kCells; ++cell) {
    if (mem[cell * 2] != ' ') {
      result = 1;
      return;
    }
  }
}

void PAINTATR(const int16_t& data, const int16_t& mode) {
  if (mode != 1) return;
  const int cell = CursorCell();
  if (cell < kCells) SetAttribute(cell / kColumns, cell % kColumns, uint8_t(data));
}

void PAINTATR(const std::string& data, const int16_t& mode) {
  if (mode != 2) return;
  constexpr uint8_t kEnd = 0xFF;
  size_t i = 0;
  while (i < data.size()) {
    const uint8_t row = uint8_t(data[i++]);
    if (row == kEnd) return;
    while (i < data.size()) {
      const uint8_t col = uint8_t(data[i++]);
      if (col == kEnd) break;
      if (i >= data.size()) return;
      const uint8_t attr = uint8_t(data[i++]);
      if (row >= 1 && row <= kRows && col >= 1 && col <= kColumns)
        SetAttribute(row - 1, col - 1, attr);
    }
  }
}

void PAINTATR(std::span<const std::string> rows, const int16_t& mode) {
  if (mode == 1 || mode == 2) return;
  constexpr size_t kPaintedRows = 23;
  for (size_t row = 0; row < rows.size() && row < kPaintedRows; ++row) {
    const std::string& attrs = rows[row];
    for (size_t col = 0; col < attrs.size() && col < size_t(kColumns); ++col)
      SetAttribute(int(row), int(col), uint8_t(attrs[col]));
  }
}

void SCROLL(const int16_t& top, const int16_t& left, const int16_t& bottom,
            const int16_t& right, const int16_t& lines, const int16_t& direction) {
  if (direction != 0 && direction != 1) return;
  bios::ScrollWindow(direction == 1, lines, top - 1, left - 1, bottom - 1, right - 1,
                     uint8_t(CURATTR));
}

void VIDCOLOR(int16_t& result) { result = bios::VideoMode() == 7 ? 0 : 1; }

}  // namespace korvan::applib
