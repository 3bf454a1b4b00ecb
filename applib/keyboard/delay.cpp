#include "applib/keyboard/delay.h"

#include "applib/keyboard/keys_platform.h"

namespace korvan::applib {
namespace {

// A little past the next change of the seconds, so that the look after the
// pause finds it changed rather than just before it.
constexpr int kPastTheSecondMs = 5;

}  // namespace

void DELAY(const int16_t& seconds) {
  KeysPlatform& keys = Keys();
  platform::TimeOfDay now = keys.TimeOfDay();
  int digit = now.seconds % 10;
  int elapsed = 0;
  while (seconds > elapsed) {
    keys.Pause((100 - now.hundredths) * 10 + kPastTheSecondMs);
    now = keys.TimeOfDay();
    const int moved = now.seconds % 10 - digit;
    elapsed += moved < 0 ? moved + 10 : moved;
    digit = now.seconds % 10;
  }
}

}  // namespace korvan::applib
