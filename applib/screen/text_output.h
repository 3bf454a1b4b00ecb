// Writing text and attributes into the text page at the cursor, and the
// window scroll. Rows and columns are numbered from 1 here; the cursor is the
// BIOS cursor of page 0.
//
// Writes run on from the end of a row into the start of the next, as rows lie
// one after another in the page, and stop at the end of row 25.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvan::applib {

// Writes text in CURATTR from the cursor onward and moves the cursor past it:
// column + length, wrapping into the following rows; a cursor that would
// leave row 25 goes to row 25, column 1. A NUL inside text ends the writing,
// but the cursor still moves by the whole length.
void PRT(const std::string& text);

// Writes the bytes of text up to its first NUL (or its end) from the cursor
// cell onward, each with attribute attr. The cursor does not move.
void PUTSTR(const int16_t& attr, const std::string& text);

// result = 1 if any of the count cells from the cursor onward holds a
// character other than a space (a NUL counts as not a space), else 0.
// A count of 0 or less finds nothing.
void NONBLANK(const int16_t& count, int16_t& result);

// Sets attribute bytes and leaves the characters as they are. Each form acts
// only in its own modes and does nothing in the others.
//  - Mode 1: the cursor cell's attribute becomes data.
void PAINTATR(const int16_t& data, const int16_t& mode);
//  - Mode 2: data is a list of groups. A group is a row byte (1-25) and then
//    pairs of a column byte (1-80) and an attribute byte; FFh where a column
//    is expected ends the group, FFh where a row is expected ends the list.
//    The list also ends with the string. A pair outside the page is skipped.
void PAINTATR(const std::string& data, const int16_t& mode);
//  - Any mode other than 1 and 2: rows[k - 1] gives the attributes of row k,
//    columns 1-80, for k = 1 to 23. Rows 24 and 25 are not touched; so are
//    cells for which a row string or the list holds no byte.
void PAINTATR(std::span<const std::string> rows, const int16_t& mode);

// Scrolls the window (top, left)-(bottom, right) by lines: up for direction
// 1, down for direction 0, any other direction does nothing. Lines 0 blanks
// the whole window. Rows that come free are spaces in CURATTR.
void SCROLL(const int16_t& top, const int16_t& left, const int16_t& bottom,
            const int16_t& right, const int16_t& lines, const int16_t& direction);

// result = 0 if the BIOS video mode is 7 (monochrome), else 1.
void VIDCOLOR(int16_t& result);

// KEYREADY, which asks the keyboard, is in keyboard/getkey.h.

}  // namespace korvan::applib
