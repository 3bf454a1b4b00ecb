// The screen's part of the program's shared variables (applib/shared_variables.h).
#pragma once

#include <array>
#include <cstdint>

#include "platform/text_page.h"

namespace korvan::applib {

// The colours of line-oriented console output (clearing the page, printing
// whole lines; see screen/console.h). The colour operations set it together
// with CURATTR.
struct ConsoleColour {
  int16_t foreground = 7;
  int16_t background = 0;
  int16_t border = 0;
};

// Saved-screen slots 1 and 2: complete copies of the page, starting as zeros.
using SavedScreens = std::array<std::array<uint8_t, platform::kPageBytes>, 2>;

}  // namespace korvan::applib
