#include "applib/screen/colours.h"

#include "applib/screen/bios.h"

namespace korvan::applib {
namespace {

int16_t Dim(int16_t colour) { return colour > 7 ? colour - 8 : colour; }
int16_t Bright(int16_t colour) { return colour < 8 ? colour + 8 : colour; }

// Makes foreground on background current for the console and CURATTR.
void Select(int16_t foreground, int16_t background) {
  ConsoleColour& console = shared_variables.console_colour;
  console.foreground = foreground;
  console.background = background;
  CURATTR = int16_t(background * 16 + foreground);
}

}  // namespace

const ConsoleColour& CurrentConsoleColour() { return shared_variables.console_colour; }

uint8_t ConsoleAttribute() {
  const ConsoleColour& console = shared_variables.console_colour;
  return uint8_t(console.background * 16 + console.foreground);
}

void SETNORM() {
  Select(FORE, Dim(BACK));
  shared_variables.console_colour.border = Dim(BACK);
}

void SETREV() { Select(BACK, Dim(FORE)); }

void SETHIGH() { Select(Bright(FORE), Dim(BACK)); }

void SETALT() { Select(FORE2, Dim(BACK2)); }

void ISCOLOR(int16_t& result) {
  result = (bios::EquipmentWord() & 0x0030) == 0x0030 ? 0 : 1;
}

}  // namespace korvan::applib
