// Code page 437, the character set of the text page, and Unicode.
//
// Every byte has a glyph as the PC screen draws it: the control range 01h-1Fh
// and 7Fh show their symbols (01h is U+263A), the high half the accented
// letters, box drawing, blocks and Greek. 00h shows blank (U+0020), so NUL
// and space read back alike.
#pragma once

#include <cstdint>
#include <optional>

namespace korvan::platform {

// The glyph byte `c` shows on the PC screen.
char32_t Cp437ToUnicode(uint8_t c);

// The byte whose glyph is `u`, for reading typed or displayed text back.
// ASCII 20h-7Eh maps to itself; a few look-alikes map too (U+03B2 beta to
// E1h, U+03BC mu to E6h, U+2126 ohm to EAh). Nothing for other characters
// and for controls below U+0020.
std::optional<uint8_t> UnicodeToCp437(char32_t u);

// A printable ASCII stand-in for byte `c`, for terminals that cannot show
// Unicode: box drawing becomes "+", "-" and "|", shades and blocks "#",
// accented letters their base letter, anything else without one "?".
char Cp437ToAscii(uint8_t c);

}  // namespace korvan::platform
