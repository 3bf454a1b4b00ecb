// The 80 x 25 text page of (character, attribute) cells in code page 437 that
// the screen primitives write into exactly as into display memory, with the
// BIOS state around it: cursor position and shape, and the equipment word.
// A presenter mirrors it onto the real terminal; nothing here does output.
#pragma once

#include <cstdint>
#include <cstring>

namespace korvan::platform {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kPageBytes = kRows * kColumns * 2;  // 4,000

// Video modes of the equipment word's bits 4-5.
inline constexpr uint16_t kEquipmentColour80 = 0x0020;      // 80 x 25 colour
inline constexpr uint16_t kEquipmentMonochrome = 0x0030;    // 80 x 25 monochrome

inline constexpr uint8_t kMaxCellScanLine = 13;  // a character cell has at most 14 scan lines

struct CursorShape {
  uint8_t start = 6;  // scan lines, as the BIOS sets them; start > end, start
  uint8_t end = 7;    // bit 5 set, or a start below the cell hides the cursor
  bool visible() const {
    return (start & 0x20) == 0 && start <= end && start <= kMaxCellScanLine;
  }
};

class TextPage {
 public:
  TextPage() { Clear(0x07); }

  // The page as display memory: cell (row r, column c), both 0-based, at
  // byte (r * 80 + c) * 2: the character, then its attribute.
  uint8_t* memory() { return bytes_; }
  const uint8_t* memory() const { return bytes_; }

  uint8_t character(int row, int col) const { return bytes_[Offset(row, col)]; }
  uint8_t attribute(int row, int col) const { return bytes_[Offset(row, col) + 1]; }
  void Put(int row, int col, uint8_t ch, uint8_t attr) {
    bytes_[Offset(row, col)] = ch;
    bytes_[Offset(row, col) + 1] = attr;
  }
  void Clear(uint8_t attr) {
    for (int i = 0; i < kPageBytes; i += 2) {
      bytes_[i] = ' ';
      bytes_[i + 1] = attr;
    }
  }

  // Cursor of page 0, 0-based as the BIOS reports it.
  int cursor_row = 0;
  int cursor_col = 0;
  CursorShape cursor_shape;

  // BIOS equipment word (interrupt 11h); bits 4-5 give the video mode.
  uint16_t equipment = kEquipmentColour80;
  bool monochrome() const { return (equipment & 0x0030) == 0x0030; }

  static int Offset(int row, int col) { return (row * kColumns + col) * 2; }

 private:
  uint8_t bytes_[kPageBytes];
};

// The program's one page.
TextPage& Page();

}  // namespace korvan::platform
