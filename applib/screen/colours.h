// The colour scheme every screen routine draws with, the current attribute,
// and the four colour variants that make one of them current.
//
// The program fills FORE, BACK, FORE2 and BACK2 from its configuration
// before it draws anything; the library only reads them. CURATTR is set only
// by the colour operations below. An attribute byte is background * 16 +
// foreground, colours 0-15.
#pragma once

#include <cstdint>

namespace korvan::applib {

inline int16_t FORE = 0;     // scheme foreground
inline int16_t BACK = 0;     // scheme background
inline int16_t FORE2 = 0;    // second pair, foreground
inline int16_t BACK2 = 0;    // second pair, background
inline int16_t CURATTR = 0;  // attribute of PRT, PUTSTR by PRT, and SCROLL

// The colours of line-oriented console output (clearing the page, printing
// whole lines; see screen_console.h). The colour operations set it together
// with CURATTR.
struct ConsoleColour {
  int16_t foreground = 7;
  int16_t background = 0;
  int16_t border = 0;
};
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
