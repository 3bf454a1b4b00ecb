// Waiting on a 32-bit word in memory shared between processes, and waking
// its waiters: the kernel's futex, without the private flag, so that two
// processes mapping the same memory file meet on the same word. The word is
// otherwise used through std::atomic_ref.
#pragma once

#include <chrono>
#include <cstdint>

namespace korvan::platform {

// Sleeps while `word` holds `expected`, until woken, a signal, or `timeout`
// passes; returns at once when the word holds anything else. The caller
// looks at the word again: a return says nothing about why.
void FutexWait(const uint32_t& word, uint32_t expected,
               std::chrono::nanoseconds timeout);

// Wakes every process and thread sleeping on `word`.
void FutexWake(uint32_t& word);

}  // namespace korvan::platform
