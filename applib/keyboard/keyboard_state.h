// The keyboard reader's part of the program's shared variables
// (applib/shared_variables.h).
#pragma once

#include <cstdint>

namespace korvan::applib {

// Where GETKEY draws the clock: the position of the last call that asked for
// one. Kept for the rest of the program, used only while a key is awaited.
struct ClockPosition {
  int16_t row = 0;
  int16_t col = 0;
};

}  // namespace korvan::applib
