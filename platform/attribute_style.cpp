#include "platform/attribute_style.h"

namespace korvan::platform {

PcColours SplitAttribute(uint8_t attribute, BlinkBit bit7) {
  PcColours c;
  c.foreground = attribute & 0x0F;
  if (bit7 == BlinkBit::kBlink) {
    c.background = (attribute >> 4) & 0x07;
    c.blink = (attribute & 0x80) != 0;
  } else {
    c.background = attribute >> 4;
  }
  return c;
}

int AnsiColour(int pc_colour) {
  return (pc_colour & 0x0A) | ((pc_colour & 1) << 2) | ((pc_colour & 4) >> 2);
}

int PcColour(int ansi_colour) { return AnsiColour(ansi_colour); }

TerminalStyle StyleFor(uint8_t attribute, int colours, BlinkBit bit7) {
  PcColours pc = SplitAttribute(attribute, bit7);
  TerminalStyle s;
  s.blink = pc.blink;
  if (colours >= 16) {
    s.foreground = AnsiColour(pc.foreground);
    s.background = AnsiColour(pc.background);
  } else if (colours >= 8) {
    s.foreground = AnsiColour(pc.foreground & 7);
    s.background = AnsiColour(pc.background & 7);
    s.bold = (pc.foreground & 8) != 0;
  } else {
    int fore = pc.foreground & 7;
    int back = pc.background & 7;
    s.hidden = fore == 0 && back == 0;
    s.reverse = fore == 0 && back == 7;
    s.underline = fore == 1;
    s.bold = (pc.foreground & 8) != 0 && !s.hidden;
  }
  return s;
}

}  // namespace korvan::platform
