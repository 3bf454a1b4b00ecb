// What the keyboard reader (GETKEY, FLUSHKB, DELAY) and the error screens
// (RTERROR, IXFATAL) need from the machine: keys, the clocks, the bell, the
// command processor and the end of the program. They reach it through one
// small interface, so that tests run them on the page with scripted keys and
// a clock of their own, without a terminal.
//
// The program's own implementation reads the keyboard of its terminal
// (platform/terminal.h), which shows the page before every wait.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "platform/pc_key.h"
#include "platform/time_of_day.h"

namespace korvan::applib {

class KeysPlatform {
 public:
  virtual ~KeysPlatform() = default;

  // Takes the next key, waiting at most `timeout_ms` (negative: no limit).
  // The page is shown first. kEnd: there is no keyboard, or it has gone.
  virtual platform::KeyWait WaitKey(int timeout_ms, platform::PcKey* key) = 0;
  // Takes a key that is already waiting; false when none is.
  virtual bool TakeKey(platform::PcKey* key) = 0;
  // True when a key is waiting; nothing is taken.
  virtual bool KeyReady() = 0;

  // Milliseconds of a clock that never goes back; it paces the clock event.
  virtual int64_t MonotonicMs() = 0;
  // The local time of day; the clock shows it and DELAY counts its seconds.
  virtual platform::TimeOfDay TimeOfDay() = 0;
  // Lets `milliseconds` pass with the page shown; keys typed meanwhile wait.
  virtual void Pause(int milliseconds) = 0;

  // Sounds the bell once.
  virtual void Beep() = 0;
  // Runs the command processor interactively and returns when the user
  // leaves it, with the page drawn again.
  virtual void RunCommandProcessor() = 0;
  // Ends the program with `exit_code`; the terminal is given back first.
  [[noreturn]] virtual void EndProgram(int exit_code) = 0;
};

// The program's own: its terminal's keyboard and the local clock.
KeysPlatform& ProgramKeysPlatform();
// The one in use; ProgramKeysPlatform() unless a test set another.
KeysPlatform& Keys();
// Makes `keys` the one in use (a shared variable, so ResetSharedVariables
// goes back to the program's own); nullptr goes back to the program's own.
void SetKeysPlatform(KeysPlatform* keys);

// Exit codes of the ways out that the keyboard reader and the error screens
// take themselves.
inline constexpr int kExitNormal = 0;  // the interrupt key, confirmed
inline constexpr int kExitError = 1;   // IXFATAL, RTERROR 7 and 14, no keyboard

// Waits for one key without a limit. False when the keyboard has gone
// (`key` is then untouched).
bool WaitOneKey(platform::PcKey* key);

// The orderly way out: closes every file the program has open, sends close
// all to the index service (IXCLOSEALL), and ends the program.
[[noreturn]] void CloseAllAndEnd(int exit_code);

// The keyboard has gone while a key was awaited: the orderly way out with
// kExitError, as nothing can be answered any more.
[[noreturn]] void EndWithoutKeyboard();

// Cursor visibility as the BIOS keeps it, in bit 5 of the start scan line:
// hiding sets it and showing clears it, so the scan lines stay as the
// program chose them.
void HideCursor();
void ShowCursor();

}  // namespace korvan::applib
