// Gives the terminal back on the ways out that skip the normal end: a
// termination signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) or a crash of the
// program's own code (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT).
//
// While armed, the handler writes the prepared reset bytes to the terminal,
// puts the user's terminal modes back; armed or not, it removes the
// temporary files of writes in progress (temporary_files.h); then it raises
// the signal again with its default action, so the exit status and any
// core dump still tell what happened. Everything it needs is prepared beforehand; inside the handler
// only write, tcsetattr, sigaction and raise run. Crash handlers run on
// their own stack, so a stack overflow is caught too. A SIGBUS inside a
// guarded run (guarded_copy.h) is no crash: that run fails instead.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace korvan::platform {

// Installs the handlers, once per process. Call before curses starts: curses
// leaves alone the signals that already have a handler. A program without a
// terminal calls it for the temporary files alone.
void InstallTerminalRestore();

// From now on a signal restores terminal `fd` with `reset` (at most 255
// bytes; longer is cut) and `user_modes`.
void ArmTerminalRestore(int fd, const termios& user_modes, std::string_view reset);

// The terminal is in the user's state already: signals restore nothing.
void DisarmTerminalRestore();

// What the handlers do, callable from a signal handler: restores the
// terminal if armed, then disarms.
void RestoreTerminalNow();

// Sets the action of `sig` to `handler` (a function, SIG_DFL or SIG_IGN)
// with `flags`, no further signals blocked while it runs; the action before
// goes to `previous` when given. Callable from a signal handler.
void SetSignalAction(int sig, void (*handler)(int), int flags = 0,
                     struct sigaction* previous = nullptr);

// While it lives, the keyboard's signals (SIGINT, SIGQUIT) are ignored, as
// system() does while another program has the terminal.
class KeyboardSignalsIgnored {
 public:
  KeyboardSignalsIgnored();
  ~KeyboardSignalsIgnored();
  KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
  KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

 private:
  struct sigaction saved_int_;
  struct sigaction saved_quit_;
};

}  // namespace korvan::platform
