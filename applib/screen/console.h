// Line-oriented console output in the console colour (colours.h), as the
// hot-key dialogues use it: clear the page, then print whole lines from the
// cursor down.
#pragma once

#include <string>

namespace korvan::applib {

// Fills the page with spaces in the console colour; cursor to row 1,
// column 1.
void ConsoleClear();

// Writes line from the cursor in the console colour, wrapping at column 80,
// then moves the cursor to column 1 of the next row. A line that fills its
// last row exactly has already moved there. Moving down from row 25 scrolls
// the page up one row, the new row blank in the console colour. Every byte
// is written as it is, NUL included.
void ConsolePrintLine(const std::string& line);

}  // namespace korvan::applib
