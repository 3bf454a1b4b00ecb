#include "applib/keyboard/getkey.h"

#include <algorithm>

#include "applib/keyboard/clock.h"
#include "applib/keyboard/hot_keys.h"
#include "applib/keyboard/keys_platform.h"

namespace korvan::applib {
namespace {

constexpr int kClockIntervalMs = 1000;

// Waits for a key; while `clock_on`, the clock event fires at each whole
// interval since `clock_start_ms`, from the wait's own timeout. A tick that
// came too late (the program was stopped) is drawn once, not caught up.
platform::PcKey WaitWithClock(bool clock_on, int64_t clock_start_ms) {
  KeysPlatform& keys = Keys();
  int64_t next_tick = clock_start_ms + kClockIntervalMs;
  for (;;) {
    int timeout = -1;
    if (clock_on) timeout = int(std::max<int64_t>(0, next_tick - keys.MonotonicMs()));
    platform::PcKey key;
    switch (keys.WaitKey(timeout, &key)) {
      case platform::KeyWait::kKey: return key;
      case platform::KeyWait::kEnd: EndWithoutKeyboard();
      case platform::KeyWait::kTimeout: break;
    }
    const int64_t now = keys.MonotonicMs();
    if (clock_on && now >= next_tick) {
      TickClock();
      next_tick += kClockIntervalMs;
      if (next_tick <= now) next_tick = now + kClockIntervalMs;
    }
  }
}

}  // namespace

void GETKEY(std::string& key, const int16_t& clock_row, const int16_t& clock_col,
            const std::string& interrupt_key, const std::string& command_key) {
  bool clock_on = false;
  int64_t clock_start = 0;
  if (clock_row > 0) {
    PlaceClock(clock_row, clock_col);
    clock_on = true;
    clock_start = Keys().MonotonicMs();
  }
  for (;;) {
    key = WaitWithClock(clock_on, clock_start).bytes();
    clock_on = false;  // off once a key came; a dialogue does not turn it on
    if (IsHotKey(key, interrupt_key)) {
      InterruptDialogue(interrupt_key);
    } else if (IsHotKey(key, command_key)) {
      CommandProcessorDialogue(command_key);
    } else {
      return;
    }
  }
}

void FLUSHKB() {
  platform::PcKey discarded;
  while (Keys().TakeKey(&discarded)) {
  }
}

void KEYREADY(int16_t& result) { result = Keys().KeyReady() ? 1 : 0; }

}  // namespace korvan::applib
