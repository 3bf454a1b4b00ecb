// The four colour variants that make one colour of the scheme current, for
// every screen routine that draws.
//
// The scheme is FORE and BACK, the second pair FORE2 and BACK2; CURATTR is
// the attribute of PRT, of PUTSTR by PRT, and of SCROLL (all in
// applib/shared_variables.h). The program fills the scheme from its
// configuration before it draws anything; the library only reads it.
// CURATTR is set only by the colour operations below. An attribute byte is
// background * 16 + foreground, colours 0-15.
#pragma once

#include <cstdint>

#include "applib/shared_variables.h"

namespace korvan::applib {

// The console colour of line-oriented output (screen/console.h).
const ConsoleColour& CurrentConsoleColour();
// background * 16 + foreground of the console colour, as an attribute byte.
uint8_t ConsoleAttribute();

// A bright background (8-15) is shown as its dim counterpart (0-7).
//   SETNORM  FORE on dim BACK; the border also becomes dim BACK.
//   SETREV   BACK on dim FORE.
//   SETHIGH  bright FORE on dim BACK.
//   SETALT   FORE2 on dim BACK2.
void SETNORM();
void SETREV();
void SETHIGH();
void SETALT();

// result = 0 when the equipment word reports the monochrome adapter, else 1.
void ISCOLOR(int16_t& result);

}  // namespace korvan::applib
