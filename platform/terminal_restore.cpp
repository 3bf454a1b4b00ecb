#include "platform/terminal_restore.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/guarded_copy.h"
#include "platform/system_call.h"
#include "platform/temporary_files.h"

namespace korvan::platform {
namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Prepared state, read by the handlers. `armed` is written last when arming
// and first when disarming, so a handler never sees a half-made state.
volatile sig_atomic_t armed = 0;
int restore_fd = -1;
termios restore_modes;
char reset_bytes[256];
size_t reset_length = 0;

alignas(16) char alternate_stack[64 * 1024];

void OnSignal(int sig) {
  int saved_errno = errno;
  RestoreTerminalNow();
  RemoveTemporaryFilesNow();
  // Default action, delivered once this handler returns and unblocks it.
  SetSignalAction(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

// A fault inside a guarded run (an index file shortened by another
// program) is no crash: that run fails and the program goes on.
void OnCrash(int sig, siginfo_t* info, void*) {
  RecoverGuardedFault(sig, info);
  OnSignal(sig);
}

}  // namespace

void InstallTerminalRestore() {
  static bool installed = false;
  if (installed) return;
  installed = true;

  stack_t ss;
  ss.ss_sp = alternate_stack;
  ss.ss_size = sizeof alternate_stack;
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);

  // A termination signal the program's parent chose to ignore stays
  // ignored (a program started with nohup keeps ignoring SIGHUP).
  for (int sig : kTerminationSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    SetSignalAction(sig, OnSignal, SA_RESTART);
  }
  // Crash handlers see the fault's address, to hand guarded faults back.
  struct sigaction crash;
  std::memset(&crash, 0, sizeof crash);
  crash.sa_sigaction = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_ONSTACK | SA_SIGINFO;
  for (int sig : kCrashSignals) sigaction(sig, &crash, nullptr);
}

void ArmTerminalRestore(int fd, const termios& user_modes, std::string_view reset) {
  armed = 0;
  restore_fd = fd;
  restore_modes = user_modes;
  reset_length = reset.size() < sizeof reset_bytes ? reset.size() : sizeof reset_bytes - 1;
  std::memcpy(reset_bytes, reset.data(), reset_length);
  armed = 1;
}

void DisarmTerminalRestore() { armed = 0; }

void RestoreTerminalNow() {
  if (!armed) return;
  armed = 0;
  (void)WriteAll(restore_fd, reset_bytes, reset_length);
  tcsetattr(restore_fd, TCSANOW, &restore_modes);
}

void SetSignalAction(int sig, void (*handler)(int), int flags, struct sigaction* previous) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, previous);
}

KeyboardSignalsIgnored::KeyboardSignalsIgnored() {
  SetSignalAction(SIGINT, SIG_IGN, 0, &saved_int_);
  SetSignalAction(SIGQUIT, SIG_IGN, 0, &saved_quit_);
}

KeyboardSignalsIgnored::~KeyboardSignalsIgnored() {
  sigaction(SIGINT, &saved_int_, nullptr);
  sigaction(SIGQUIT, &saved_quit_, nullptr);
}

}  // namespace korvan::platform
