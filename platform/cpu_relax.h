// The pause of a busy-wait loop: tells the processor that the thread spins,
// so that it spends less power and gives way to its sibling thread.
#pragma once

namespace korvan::platform {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace korvan::platform
