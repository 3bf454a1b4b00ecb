#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/frame.h"
#include "platform/monotonic_clock.h"
#include "platform/system_call.h"
#include "platform/terminal_restore.h"

namespace korvan::platform {
namespace {

int wake_write = -1;  // the SIGWINCH handler's end of the wake pipe

void OnResize(int) {
  int saved = errno;
  char b = 1;
  if (wake_write >= 0) (void)!write(wake_write, &b, 1);
  errno = saved;
}

void SetEquipment(TextPage& page, bool monochrome) {
  page.equipment = (page.equipment & ~uint16_t{0x0030}) |
                   (monochrome ? kEquipmentMonochrome : kEquipmentColour80);
}

// Curses needs a locale to encode wide characters; a program that set none
// gets the user's. True when that encodes UTF-8.
bool UnicodeLocale() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  if (current == nullptr || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0) {
    setlocale(LC_CTYPE, "");
  }
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

void EndAtExit() { Terminal::Program().End(); }

}  // namespace

Terminal& Terminal::Program() {
  static Terminal* terminal = new Terminal;  // never destroyed: used at exit
  return *terminal;
}

Keyboard& ProgramKeyboard() {
  static Keyboard* keyboard = new Keyboard(&Terminal::Program());
  return *keyboard;
}

void Terminal::DetectAdapter(TextPage& page) {
  int colours = started() ? traits().colours : TerminalTypeColours(std::getenv("TERM"));
  SetEquipment(page, colours == 0);
}

bool Terminal::Start() {
  // Handlers first: curses then leaves SIGINT, SIGTERM and SIGWINCH to us.
  InstallTerminalRestore();
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wake_read_ = pipe_fds[0];
  wake_write = pipe_fds[1];
  SetSignalAction(SIGWINCH, OnResize, SA_RESTART);

  fd_.reset(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd_.valid()) {
    std::fprintf(stderr, "cannot show the screen: no terminal (%s)\n", std::strerror(errno));
    return false;
  }
  if (tcgetattr(fd_.get(), &user_modes_) != 0 || !screen_.Start(fd_.get(), UnicodeLocale())) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "cannot show the screen on terminal type \"%s\"\n", term ? term : "");
    fd_.reset();
    return false;
  }
  std::atexit(EndAtExit);
  SetEquipment(Page(), traits().colours == 0);
  return true;
}

void Terminal::Arm() {
  std::string reset = screen_.ResetBytes(true);
  ArmTerminalRestore(fd_.get(), user_modes_, reset);
}

void Terminal::CheckSize(bool force) {
  char buf[64];
  bool signalled = false;
  while (read(wake_read_, buf, sizeof buf) > 0) signalled = true;
  if (!signalled && !force) return;
  winsize ws;
  if (ioctl(fd_.get(), TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (force || ws.ws_row != traits().rows || ws.ws_col != traits().columns) {
    screen_.Resize(ws.ws_row, ws.ws_col);
    dirty_ = true;
    if (state_ == State::kActive) Arm();
  }
}

PresentResult Terminal::Present(const TextPage& page) {
  if (state_ == State::kIdle) {
    if (!Start()) {
      state_ = State::kUnavailable;
      return PresentResult::kNoTerminal;
    }
    state_ = State::kActive;
    CheckSize(true);
    Arm();
  }
  if (state_ == State::kUnavailable) return PresentResult::kNoTerminal;
  if (state_ != State::kActive) TakeBack();
  CheckSize(false);
  if (!dirty_ && shown_.Same(page)) return last_;

  Frame frame = ComposeFrame(page, traits());
  screen_.Paint(frame);
  std::memcpy(shown_.cells, page.memory(), kPageBytes);
  shown_.cursor_row = page.cursor_row;
  shown_.cursor_col = page.cursor_col;
  shown_.shape = page.cursor_shape;
  dirty_ = false;
  last_ = frame.page_shown ? PresentResult::kShown : PresentResult::kTooSmall;
  return last_;
}

void Terminal::Pause(int milliseconds) {
  const int64_t end = MonotonicMs() + milliseconds;
  for (;;) {
    Present();
    const int64_t left = end - MonotonicMs();
    if (left <= 0) return;
    pollfd p = {wake_fd(), POLLIN, 0};
    poll(&p, p.fd >= 0 ? 1 : 0, static_cast<int>(left));
  }
}

void Terminal::HandOver() {
  if (state_ != State::kActive) return;
  DisarmTerminalRestore();
  std::string reset = screen_.ResetBytes(false);
  (void)WriteAll(fd_.get(), reset.data(), reset.size());
  screen_.UserModes();
  state_ = State::kHandedOver;
}

void Terminal::TakeBack() {
  if (state_ != State::kHandedOver && state_ != State::kEnded) return;
  screen_.ProgramModes();
  screen_.Invalidate();
  state_ = State::kActive;
  CheckSize(true);
  Arm();
  dirty_ = true;
}

void Terminal::End() {
  if (state_ != State::kActive && state_ != State::kHandedOver) return;
  DisarmTerminalRestore();
  screen_.Stop();
  state_ = State::kEnded;
}

}  // namespace korvan::platform
