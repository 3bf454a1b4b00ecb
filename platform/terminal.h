// The program's terminal: the presenter that mirrors the text page onto it,
// and the source of the keyboard's bytes.
//
// Nothing touches the terminal until the first Present, so a program (or a
// test) that never presents runs without one. The first Present opens
// /dev/tty, starts curses and from then on makes sure the terminal is given
// back in a sane state on every way out:
//   - normal end (End, also run at exit): as endwin, the alternate screen
//     is left and the cursor shown;
//   - another program on the terminal (HandOver, then TakeBack): the user's
//     modes, attributes off and the cursor shown; the picture stays, and is
//     drawn again in full at the next Present;
//   - a termination signal or a crash: see terminal_restore.h.
// A terminal smaller than 80 x 25 shows a message instead of the page until
// it grows again (SIGWINCH wakes a waiting keyboard).
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstring>

#include "platform/curses_screen.h"
#include "platform/keyboard.h"
#include "platform/keyboard_input.h"
#include "platform/text_page.h"
#include "platform/unique_fd.h"

namespace korvan::platform {

enum class PresentResult {
  kShown,       // the page is on the terminal
  kTooSmall,    // the terminal shows the message that it is too small
  kNoTerminal,  // there is no terminal, or curses does not know its type
};

class Terminal final : public KeyboardInput {
 public:
  // The one terminal of the program.
  static Terminal& Program();

  // Sets bits 4-5 of `page`'s equipment word from the terminal: monochrome
  // when it shows no colours, colour otherwise. Before the first Present
  // only the description of $TERM is read; the terminal is not touched.
  // The first Present does this for Page() itself.
  void DetectAdapter(TextPage& page);

  // Mirrors `page` onto the terminal. Sends nothing when neither the page
  // nor the terminal changed since the last call.
  PresentResult Present(const TextPage& page);
  PresentResult Present() { return Present(Page()); }

  // Shows the page and lets `milliseconds` pass without taking keys; a
  // size change meanwhile is shown at once. Keys typed meanwhile wait.
  void Pause(int milliseconds);

  // Lends the terminal to another program and takes it back.
  void HandOver();
  void TakeBack();
  // Ends curses; a later Present starts it again.
  void End();

  bool started() const { return state_ != State::kIdle && state_ != State::kUnavailable; }
  const TerminalTraits& traits() const { return screen_.traits(); }

  // KeyboardInput.
  int input_fd() override { return started() ? fd_.get() : -1; }
  int wake_fd() override { return started() ? wake_read_ : -1; }
  void Refresh() override { Present(); }

 private:
  enum class State { kIdle, kActive, kHandedOver, kEnded, kUnavailable };

  struct Shown {
    uint8_t cells[kPageBytes];
    int cursor_row, cursor_col;
    CursorShape shape;
    bool Same(const TextPage& p) const {
      return std::memcmp(cells, p.memory(), kPageBytes) == 0 && cursor_row == p.cursor_row &&
             cursor_col == p.cursor_col && shape.start == p.cursor_shape.start &&
             shape.end == p.cursor_shape.end;
    }
  };

  Terminal() = default;
  bool Start();
  // Prepares the signal handlers for the current size.
  void Arm();
  // Takes in a size change that SIGWINCH announced; `force` asks anyway.
  void CheckSize(bool force);

  State state_ = State::kIdle;
  UniqueFd fd_;
  int wake_read_ = -1;
  termios user_modes_;
  CursesScreen screen_;
  bool dirty_ = true;  // the terminal must be painted whatever the page says
  PresentResult last_ = PresentResult::kNoTerminal;
  Shown shown_;
};

// The keyboard of the program's terminal.
Keyboard& ProgramKeyboard();

}  // namespace korvan::platform
