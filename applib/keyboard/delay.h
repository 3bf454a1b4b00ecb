// The seconds delay that the message lines use.
#pragma once

#include <cstdint>

namespace korvan::applib {

// Waits until the seconds of the time of day have moved on `seconds` times,
// so the real wait lies between seconds - 1 and seconds. A count of 0 or
// less returns at once. The wait sleeps until each change of the seconds
// (the page shown, keys left waiting) instead of polling the clock.
//
// The moves are counted by the units digit of the seconds, as the suite's
// programs always did: each look at the clock adds how far the digit has
// moved on since the last one. Counts of 10 or more therefore work too.
void DELAY(const int16_t& seconds);

}  // namespace korvan::applib
