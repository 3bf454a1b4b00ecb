// How an attribute byte of the page looks on a terminal.
//
// An attribute byte is background * 16 + foreground in PC colour numbers
// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey,
// 8-15 their bright forms). Bits 0-3 are the foreground, bits 4-6 the
// background; bit 7 makes the cell blink, as on the PC after a mode set, or
// selects a bright background when the adapter was told so.
#pragma once

#include <cstdint>

namespace korvan::platform {

enum class BlinkBit {
  kBlink,             // bit 7 blinks; backgrounds 0-7 only
  kBrightBackground,  // bit 7 is bit 3 of the background
};

struct PcColours {
  uint8_t foreground = 7;  // 0-15
  uint8_t background = 0;  // 0-7, or 0-15 with kBrightBackground
  bool blink = false;
};

PcColours SplitAttribute(uint8_t attribute, BlinkBit bit7 = BlinkBit::kBlink);

// The terminal's number (ANSI order: 1 red, 4 blue, 8-15 bright) for PC
// colour 0-15, and back; the same exchange of bits 0 and 2 both ways.
int AnsiColour(int pc_colour);
int PcColour(int ansi_colour);

// What to ask of the terminal for one cell.
struct TerminalStyle {
  int foreground = -1;  // terminal colour number; -1 the terminal's default
  int background = -1;
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
  bool hidden = false;  // show a blank in place of the character

  bool operator==(const TerminalStyle&) const = default;
};

// The style of `attribute` on a terminal with `colours` colours:
//   - 16 or more: the 16 PC colours themselves;
//   - 8 to 15: bright foregrounds as bold over the dim colour, bright
//     backgrounds as their dim form;
//   - fewer (a monochrome terminal): the monochrome adapter's reading, where
//     foreground and background 0 hide the text, background 7 under
//     foreground 0 is reverse video, foreground 1 underlines, bit 3 is
//     bold and everything else is normal text.
// Bit 7 gives blink under kBlink in every case.
TerminalStyle StyleFor(uint8_t attribute, int colours, BlinkBit bit7 = BlinkBit::kBlink);

}  // namespace korvan::platform
