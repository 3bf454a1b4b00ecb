// Reads out of a file mapping that another program may shorten at any time.
// Touching a mapped page that lies wholly past the file's end raises SIGBUS;
// inside a guarded run that fault ends the run instead of the process.
// Faults anywhere else, and SIGBUS sent by another process, go on to
// whatever handled SIGBUS before (the default action, or a crash handler
// such as the terminal restore's), so a real crash still ends the program.
#pragma once

#include <signal.h>

#include <cstddef>

namespace korvan::platform {

// Installs the SIGBUS handler, once per process (later calls do nothing).
// Call before the first guarded run; a crash handler installed afterwards
// must call RecoverGuardedFault first (the terminal restore does).
void InstallCopyGuard();

// Runs work(context). A SIGBUS at an address within [begin, begin + n)
// while it runs ends it at once: returns false. Whatever the work was doing
// is abandoned, so it must hold nothing that needs releasing (no locks, no
// allocations, no objects with destructors between here and the fault).
// Runs nest; a fault goes to the innermost run whose range holds it.
bool RunGuarded(void (*work)(void* context), void* context, const void* begin, size_t n);

// Copies `n` bytes from `from` (inside a mapping) to `to` in a guarded run.
// False when the source faulted: `to` then holds an unspecified prefix.
bool GuardedCopy(void* to, const void* from, size_t n);

// For SIGBUS handlers: when this fault lies within a guarded run of the
// calling thread, ends that run (RunGuarded returns false) and does not
// return. Otherwise returns and the handler goes on.
void RecoverGuardedFault(int signal, const siginfo_t* info);

}  // namespace korvan::platform
