#include "applib/keyboard/clock.h"

#include <cstdio>

#include "applib/keyboard/keys_platform.h"
#include "applib/screen/bios.h"
#include "applib/screen/colours.h"
#include "applib/screen/text_output.h"
#include "applib/shared_variables.h"

namespace korvan::applib {

std::string ClockText(const platform::TimeOfDay& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hours % 100, time.minutes % 100,
                time.seconds % 100);
  return text;
}

void PlaceClock(int16_t row, int16_t col) { shared_variables.clock = {row, col}; }

void TickClock() {
  const ClockPosition& clock = shared_variables.clock;
  const bios::CursorPosition at = bios::GetCursor();
  SETNORM();
  HideCursor();
  bios::SetCursor(clock.row - 1, clock.col - 1);
  PRT(ClockText(Keys().TimeOfDay()));
  bios::SetCursor(at.row, at.col);
  ShowCursor();
  SETALT();
}

}  // namespace korvan::applib
