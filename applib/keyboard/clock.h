// The clock that GETKEY keeps running on the screen while it waits.
#pragma once

#include <cstdint>
#include <string>

#include "platform/time_of_day.h"

namespace korvan::applib {

// The clock's text: the first 8 characters of the time of day, hours,
// minutes and seconds of two digits each, separated by colons.
std::string ClockText(const platform::TimeOfDay& time);

// Where the clock is drawn from now on (the clock position of the shared
// variables), rows and columns from 1.
void PlaceClock(int16_t row, int16_t col);

// One tick of the clock: the time of day printed at the clock position in
// the normal colours with the cursor hidden; the cursor is put back where
// it was and shown, and the second colour pair is left current (SETALT),
// whatever was current before.
void TickClock();

}  // namespace korvan::applib
