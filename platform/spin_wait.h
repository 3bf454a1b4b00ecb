// Bounded busy waiting for another process: spinning pays only while the
// one waited for runs on another processor. A wait first pauses between
// looks; past kYieldAfter it gives its processor away (sched_yield) between
// looks, so that a waiter that shares a processor with the one it waits for
// lets it run. The caller bounds the whole wait and then sleeps.
#pragma once

#include <chrono>

namespace korvan::platform {

inline constexpr std::chrono::microseconds kYieldAfter(5);

// One pause of a busy wait that has lasted `waited` so far.
void SpinPause(std::chrono::nanoseconds waited);

// Whether this process may run on more than one processor; where it may
// not, nothing it waits for can run while it spins, and it should not.
bool SeveralProcessors();

}  // namespace korvan::platform
