#include "platform/guarded_copy.h"

#include <pthread.h>
#include <setjmp.h>

#include <atomic>
#include <cstring>

namespace korvan::platform {
namespace {

struct Guard {
  sigjmp_buf resume;
  const char* begin;
  const char* end;
  Guard* outer;  // the run this one is nested in, or null
};

// The calling thread's innermost guarded run, or null. Initial-exec TLS, so
// that the signal handler reads it without any allocation.
thread_local Guard* active_guard __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction previous_action;

// A fault that no guarded run claims is handled as if this handler had
// never been installed.
void OnBusError(int signal, siginfo_t* info, void* context) {
  RecoverGuardedFault(signal, info);
  if (previous_action.sa_flags & SA_SIGINFO) {
    previous_action.sa_sigaction(signal, info, context);
    return;
  }
  if (previous_action.sa_handler == SIG_DFL || previous_action.sa_handler == SIG_IGN) {
    // A fault comes back when the handler returns and meets the previous
    // action; a SIGBUS sent by another process has to be raised again.
    sigaction(signal, &previous_action, nullptr);
    if (info->si_code <= 0 && previous_action.sa_handler == SIG_DFL) raise(signal);
    return;
  }
  previous_action.sa_handler(signal);
}

bool Install() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  return sigaction(SIGBUS, &action, &previous_action) == 0;
}

}  // namespace

void InstallCopyGuard() { [[maybe_unused]] static const bool installed = Install(); }

bool RunGuarded(void (*work)(void* context), void* context, const void* begin, size_t n) {
  Guard guard;
  guard.begin = static_cast<const char*>(begin);
  guard.end = guard.begin + n;
  guard.outer = active_guard;
  // The mask is not saved: the recovery unblocks SIGBUS itself, so a run
  // costs no system call.
  if (sigsetjmp(guard.resume, 0) != 0) return false;  // active_guard is the outer run again
  active_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  work(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  active_guard = guard.outer;
  return true;
}

bool GuardedCopy(void* to, const void* from, size_t n) {
  struct Copy {
    void* to;
    const void* from;
    size_t n;
  } copy{to, from, n};
  return RunGuarded([](void* context) {
    const Copy& c = *static_cast<const Copy*>(context);
    std::memcpy(c.to, c.from, c.n);
  }, &copy, from, n);
}

void RecoverGuardedFault(int signal, const siginfo_t* info) {
  // si_code <= 0: sent by a process, not raised by an access.
  if (signal != SIGBUS || info == nullptr || info->si_code <= 0) return;
  const char* at = static_cast<const char*>(info->si_addr);
  Guard* guard = active_guard;
  while (guard != nullptr && (at < guard->begin || at >= guard->end)) guard = guard->outer;
  if (guard == nullptr) return;
  active_guard = guard->outer;
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
  siglongjmp(guard->resume, 1);
}

}  // namespace korvan::platform
