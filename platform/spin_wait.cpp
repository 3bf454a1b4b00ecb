#include "platform/spin_wait.h"

#include <sched.h>

namespace korvan::platform {

void SpinPause(std::chrono::nanoseconds waited) {
  if (waited >= kYieldAfter) {
    ::sched_yield();
    return;
  }
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

bool SeveralProcessors() {
  cpu_set_t set;
  return ::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
}

}  // namespace korvan::platform
