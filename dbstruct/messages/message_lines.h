// Rows 24 and 25 as xstruc's message lines: errors and information in
// reverse colours, each kept visible for about 4 seconds before a later
// message, prompt or question replaces it (the four-second rule).
//
// A line is fresh while its in-use bit is set, the time of day is not
// earlier than the time it was shown at (a message shown before midnight is
// not waited for after it), and less than 4 seconds have passed since.
// Waiting for a fresh line is DELAY of 4 minus the seconds passed, rounded
// down.
#pragma once

#include <string>

namespace korvan::dbstruct {

// The time of day in seconds since midnight, with its hundredths, in single
// precision.
float TimeOfDaySeconds();

// `line_bit` is kRow24InUse or kRow25InUse.
bool LineIsFresh(int line_bit);
// Waits for the rest of a fresh line's 4 seconds; at once when it is not fresh.
void WaitForFreshLine(int line_bit);

// Shows the messages of program_variables.messages: waits for each line
// that gets a message while it is fresh, then prints each message that is
// not empty centred on its row in reverse colours (SETREV, then SETNORM),
// marking the line in use from now. An error (information 0) beeps and
// discards keys typed ahead; with the pause flag the key table's pause time
// passes and rows 24 and 25 are blanked and free again. Both messages are
// then emptied and both flags reset.
void ShowMessages();

// The same for one error: `row25` and `row24` (either may be empty), with
// the pause option when `pause`.
void ShowError(const std::string& row25, const std::string& row24 = "", bool pause = false);
// The same for information on row 25: no beep, keys typed ahead kept.
void ShowInformation(const std::string& row25);

// Blanks rows 24 and 25 in the current colour (SCROLL 24, 1, 25, 80, 0, 1).
void BlankMessageLines();

}  // namespace korvan::dbstruct
