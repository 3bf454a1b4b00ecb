#define NCURSES_WIDECHAR 1
#include "platform/curses_screen.h"

#include <fcntl.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
// term.h names capabilities as macros; these two clash with our fields.
#undef columns
#undef lines
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "platform/terminfo.h"
#include "platform/unique_fd.h"

namespace korvan::platform {
namespace {

attr_t Attributes(const TerminalStyle& s) {
  attr_t a = A_NORMAL;
  if (s.bold) a |= A_BOLD;
  if (s.underline) a |= A_UNDERLINE;
  if (s.reverse) a |= A_REVERSE;
  if (s.blink) a |= A_BLINK;
  return a;
}

}  // namespace

int TerminalTypeColours(const char* term) {
  if (term == nullptr || *term == '\0') return 0;
  TERMINAL* previous = cur_term;
  int err = 0;
  if (setupterm(const_cast<char*>(term), -1, &err) != OK) {
    set_curterm(previous);
    return 0;
  }
  int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(set_curterm(previous));
  return colours > 0 ? colours : 0;
}

bool CursesScreen::Start(int fd, bool unicode) {
  // Curses' own descriptor must not reach programs this one starts.
  UniqueFd own(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own.valid()) return false;
  FILE* file = fdopen(own.get(), "r+");
  if (file == nullptr) return false;
  own.release();  // the stream owns it now
  screen_ = newterm(nullptr, file, file);
  if (screen_ == nullptr) {
    fclose(file);
    return false;
  }
  set_term(screen_);
  // Without cursor addressing there is no way to show a page.
  if (TerminfoString("cup").empty()) {
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    fclose(file);
    return false;
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  typeahead(-1);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  termios modes;
  if (tcgetattr(fd, &modes) == 0) {
    modes.c_iflag &= ~(IXON | IXOFF);
    tcsetattr(fd, TCSANOW, &modes);
  }
  def_prog_mode();

  traits_.unicode = unicode;
  traits_.colours = 0;
  if (has_colors() && start_color() == OK) {
    traits_.colours = COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
  }
  traits_.rows = LINES;
  traits_.columns = COLS;
  return true;
}

void CursesScreen::Paint(const Frame& frame) {
  if (!started() || frame.rows != traits_.rows || frame.columns != traits_.columns) return;
  for (int r = 0; r < frame.rows; ++r) {
    for (int c = 0; c < frame.columns; ++c) {
      const FrameCell& cell = frame.at(r, c);
      int pair = 0;
      if (traits_.colours > 0 && (cell.style.foreground >= 0 || cell.style.background >= 0)) {
        pair = alloc_pair(cell.style.foreground, cell.style.background);
        if (pair < 0) pair = 0;
      }
      wchar_t text[2] = {static_cast<wchar_t>(cell.character), L'\0'};
      cchar_t cc;
      setcchar(&cc, text, Attributes(cell.style), 0, &pair);
      mvwadd_wch(stdscr, r, c, &cc);
    }
  }
  curs_set(static_cast<int>(frame.cursor));
  wmove(stdscr, frame.cursor_row, frame.cursor_col);
  wrefresh(stdscr);
}

void CursesScreen::Resize(int rows, int columns) {
  if (!started()) return;
  resizeterm(rows, columns);
  traits_.rows = LINES;
  traits_.columns = COLS;
  Invalidate();
}

void CursesScreen::Invalidate() {
  if (started()) clearok(curscr, TRUE);
}

void CursesScreen::ProgramModes() {
  if (started()) reset_prog_mode();
}

void CursesScreen::UserModes() {
  if (started()) reset_shell_mode();
}

void CursesScreen::Stop() {
  if (started() && !isendwin()) endwin();
}

std::string CursesScreen::ResetBytes(bool leave_screen) const {
  if (!started()) return {};
  std::string bytes = TerminfoString("sgr0") + TerminfoString("cnorm");
  if (leave_screen) {
    char* cup = tigetstr(const_cast<char*>("cup"));
    if (cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
      const char* to = tiparm(cup, traits_.rows - 1, 0);
      if (to != nullptr) bytes += to;
    }
    bytes += TerminfoString("rmcup");
  }
  return bytes;
}

}  // namespace korvan::platform
