// Whole-program tests as a user meets the program: it runs in a
// pseudo-terminal, keys go in as a terminal sends them, and the screen is
// read back through a real terminal emulator, row by row.
//
//   auto s = TerminalSession::Start(program, {"--flag"});
//   ASSERT_TRUE(s) << error;
//   ASSERT_TRUE(s->WaitForText("MAIN MENU")) << s->Dump();
//   s->Press(Key::kF1);
//   ASSERT_TRUE(s->WaitUntil([](const TerminalSession& t) {
//     return t.Cp437At(0, 0) == 0xC9; }));
//
// Rows and columns count from 0, as on the text page. Every wait has a
// bound (kDefaultTimeoutMs unless given) and reports false when it runs
// out or the program ends first, so a failing test never hangs.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/keys.h"
#include "tests/harness/pty_process.h"
#include "tests/harness/vterm_screen.h"

namespace korvan::harness {

inline constexpr int kDefaultTimeoutMs = 10000;

// The terminal type of the emulated terminal: xterm-256color when the
// machine's terminal descriptions have it, else xterm.
std::string DefaultTerm();
// True when a description of terminal type `name` is installed.
bool HasTerminfo(const std::string& name);

struct SessionOptions {
  int rows = 25;
  int columns = 80;
  std::string term;              // TERM; empty for DefaultTerm()
  std::vector<std::string> env;  // "NAME=value", added or replacing
  std::string directory;         // working directory; empty for the current one
};

class TerminalSession {
 public:
  // Starts `program` with `args` (without argv[0]) in a pseudo-terminal.
  // The environment is this process's, with TERM as chosen, a UTF-8
  // locale (LANG and LC_ALL C.UTF-8), LINES and COLUMNS removed, then
  // `options.env`. Null, with `error` set, when it could not start.
  static std::unique_ptr<TerminalSession> Start(const std::string& program,
                                                const std::vector<std::string>& args = {},
                                                const SessionOptions& options = {},
                                                std::string* error = nullptr);

  // Input, as the emulated terminal sends it in its current modes.
  bool Press(Key key, int modifiers = 0);
  bool Type(std::string_view utf8);  // each character as typed
  bool Send(std::string_view bytes);  // raw bytes (another terminal's sequences)

  // Reads the program's output until `done` holds. False when `timeout_ms`
  // passes first, or the program's terminal closes without it holding.
  bool WaitUntil(const std::function<bool(const TerminalSession&)>& done,
                 int timeout_ms = kDefaultTimeoutMs);
  // Until `utf8` appears anywhere on the screen, or in row `row`.
  bool WaitForText(std::string_view utf8, int timeout_ms = kDefaultTimeoutMs);
  bool WaitForRowText(int row, std::string_view utf8, int timeout_ms = kDefaultTimeoutMs);
  // Until the program has written nothing for `quiet_ms`.
  bool WaitForQuiet(int quiet_ms, int timeout_ms = kDefaultTimeoutMs);
  // Until the program has ended and all its output is read; its wait
  // status goes to `*status`.
  bool WaitForExit(int* status = nullptr, int timeout_ms = kDefaultTimeoutMs);

  // Changes the terminal's size, as a window does (SIGWINCH).
  void Resize(int rows, int columns);
  // Sends a signal to the program.
  bool Kill(int sig) { return process_->Kill(sig); }
  // Closes the terminal, as its window closing does (the program's
  // terminal hangs up); the screen keeps what it showed.
  void HangUp() { process_->HangUp(); }
  pid_t pid() const { return process_->pid(); }

  // The screen.
  const VtermScreen& screen() const { return screen_; }
  int rows() const { return screen_.rows(); }
  int columns() const { return screen_.columns(); }
  ScreenCell Cell(int row, int col) const { return screen_.Cell(row, col); }
  uint8_t Cp437At(int row, int col) const { return screen_.Cell(row, col).character; }
  uint8_t AttributeAt(int row, int col) const { return screen_.Cell(row, col).attribute; }
  std::string RowText(int row) const { return screen_.RowText(row); }
  std::string RowCp437(int row) const { return screen_.RowCp437(row); }
  bool ScreenHas(std::string_view utf8) const;
  int cursor_row() const { return screen_.cursor_row(); }
  int cursor_col() const { return screen_.cursor_col(); }
  bool cursor_visible() const { return screen_.cursor_visible(); }
  bool alternate_screen() const { return screen_.alternate_screen(); }
  // The screen as text with the cursor position, for failure messages.
  std::string Dump() const;

  // The terminal's line discipline: current modes, and whether echo,
  // canonical input, signal keys, CR-to-NL input and output processing
  // are as they were at the start.
  termios modes() const;
  bool modes_restored() const;

  // Every byte the program wrote to its terminal.
  const std::string& output() const { return output_; }

 private:
  TerminalSession(std::unique_ptr<PtyProcess> process, int rows, int columns)
      : process_(std::move(process)), screen_(rows, columns) {}

  // Takes in output for up to `timeout_ms`; false when none came.
  bool Pump(int timeout_ms);

  std::unique_ptr<PtyProcess> process_;
  VtermScreen screen_;
  std::string output_;
};

}  // namespace korvan::harness
