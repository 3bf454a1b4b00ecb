// A real terminal emulator (libvterm) that the program's output is fed
// into, read back cell by cell in the terms of the text page: characters
// in code page 437, colours as PC attribute bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/harness/keys.h"

struct VTerm;
struct VTermScreen;

namespace korvan::harness {

struct ScreenCell {
  char32_t codepoint = U' ';  // blank cells read as a space
  uint8_t character = ' ';    // code page 437 byte of codepoint; '?' if it has none
  // The PC attribute byte the cell looks like: background * 16 +
  // foreground, plus 80h when it blinks. Default colours count as light
  // grey on black; bold brightens a dim foreground (8-colour terminals);
  // reverse video swaps foreground and background; underline stands for
  // foreground 1, as on the monochrome adapter.
  uint8_t attribute = 0x07;
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
};

class VtermScreen {
 public:
  VtermScreen(int rows, int columns);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Output of the program, as the terminal receives it.
  void Feed(std::string_view bytes);
  void Resize(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  ScreenCell Cell(int row, int col) const;  // 0-based
  std::string RowText(int row) const;       // UTF-8, every column
  std::string RowCp437(int row) const;      // one byte per column

  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool cursor_blinking() const { return cursor_blinking_; }
  bool alternate_screen() const { return alternate_screen_; }

  // The bytes the terminal sends for `key` with `modifiers` (kShift, kAlt,
  // kCtrl) in its current modes (cursor keys in application mode after
  // "\e[?1h", ...), and for a typed character.
  std::string KeyBytes(Key key, int modifiers = 0);
  std::string CharacterBytes(char32_t c, int modifiers = 0);
  // Answers the terminal owes the program (to cursor position queries and
  // the like), taken from the terminal.
  std::string TakeReplies();

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  bool cursor_visible_ = true;
  bool cursor_blinking_ = false;
  bool alternate_screen_ = false;
  std::string outgoing_;  // bytes the terminal wrote back
};

}  // namespace korvan::harness
