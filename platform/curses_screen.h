// The terminal output: paints frames onto a real terminal with ncursesw.
//
// Curses keeps its own copy of what the terminal shows and sends only the
// cells that differ. Each combination of colours gets a colour pair on
// first use (alloc_pair); a terminal that runs out of pairs reuses the
// oldest one. Input never goes through curses: the keyboard reads the
// terminal's bytes itself, so curses' typeahead check is off too.
#pragma once

#include <string>

#include "platform/frame.h"

struct screen;  // curses' SCREEN

namespace korvan::platform {

// Colours the terminal type `term` offers, from its description alone: 0
// when it has none or is unknown. Sends nothing to any terminal.
int TerminalTypeColours(const char* term);

class CursesScreen {
 public:
  CursesScreen() = default;
  CursesScreen(const CursesScreen&) = delete;
  CursesScreen& operator=(const CursesScreen&) = delete;

  // Starts curses on the terminal open at `fd`, of the type in $TERM, in
  // the program's modes: no echo, keys byte by byte, CR not turned into
  // LF, no XON/XOFF flow control; the keyboard's signal keys stay on.
  // False when curses knows no such terminal or it cannot address the
  // cursor. `unicode` says whether the locale can encode every glyph.
  bool Start(int fd, bool unicode);
  bool started() const { return screen_ != nullptr; }
  const TerminalTraits& traits() const { return traits_; }

  // Shows `frame`, which must have the size of traits().
  void Paint(const Frame& frame);
  // The terminal has this size now.
  void Resize(int rows, int columns);
  // What the terminal shows is unknown: the next Paint redraws everything.
  void Invalidate();
  // The terminal modes of the program, or those the user had before.
  void ProgramModes();
  void UserModes();
  // Ends curses as endwin does: user modes, attributes off, cursor shown,
  // cursor at the bottom left, the alternate screen left.
  void Stop();

  // The bytes of Stop's output, for a signal handler: attributes off and
  // the cursor shown, and with `leave_screen` also the cursor moved to the
  // bottom left and the alternate screen left.
  std::string ResetBytes(bool leave_screen) const;

 private:
  ::screen* screen_ = nullptr;
  TerminalTraits traits_;
};

}  // namespace korvan::platform
