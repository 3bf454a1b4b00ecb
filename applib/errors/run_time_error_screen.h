// The run-time error screen, and the program's error trap that shows it.
//
// RTERROR frames the error on rows 6-20: its line, program and description
// (applib/errors/run_time_error.h), closes every file and index channel, and lets
// the user toggle with the screen on which the error struck (space bar)
// until another key. For the two memory errors, 7 and 14, it then leaves
// the session-end batch file "KORVAN1.BAT" and ends the program; for every
// other error it returns with the error screen showing, and the caller goes
// on with the suite menu.
//
//   row 6-20, col 2-79  double box, light grey on black (07h)
//   row 7,  col 3       " A Run-Time Error Has Occurred in KORVAN " (reverse)
//   row 9,  col 3       " The error is in line 1250 of program XSTRUC"
//   row 10, col 3       " Error Description:"
//   row 11, col 6       the description
//   row 17, col 3       " Press SPACE BAR to toggle between this screen and the original screen"
//   row 18, col 3       " Press any other key to terminate KORVAN"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace korvan::applib {

inline constexpr int16_t kRtErrorStruckSlot = 1;  // the screen on which it struck
inline constexpr int16_t kRtErrorScreenSlot = 2;  // the error screen meanwhile
inline constexpr const char* kSessionEndBatch = "KORVAN1.BAT";
inline constexpr const char* kSessionEndLine = "KORVAN3";

// Shows the error screen for error `number` at `line` of `program_name` and
// waits as described above. Slots 1 and 2 are overwritten. Files and index
// channels are closed before the first key is awaited. An extended key (a
// function key) counts as one key other than space. Returns only for error
// numbers other than 7 and 14; for those the batch file holds the one line
// "KORVAN3" (CR LF), the cursor goes to row 24, column 1, and the program
// ends with kExitError. When the keyboard has gone, that counts as a key
// other than space.
void RTERROR(const float& line, const int16_t& number, const std::string& program_name);

// A line number as the screen writes it: a space before a number that is
// not negative, a minus sign before one that is; at most 7 significant
// digits, without trailing zeros; fixed notation from 0.01 up to below
// 10,000,000 (" 1250", " 2.5", "-.25"), else "d.ddddddE+XX" (" 1.234568E+07").
std::string LineNumberText(float line);

// What the error trap reports once RTERROR has returned.
struct TrappedError {
  int16_t number = 0;
  float line = 0;
};

// The program's error trap. Runs `body`; a RunTimeError that leaves it is
// shown with RTERROR as error number() at line() of `program_name`, after
// `beeps` beeps. std::bad_alloc counts as error 7 ("Out of memory") and
// std::length_error as 14 ("Out of string space"), both at line 0; they end
// the program. Returns the error when RTERROR returned, nothing when `body`
// ended normally. Other exceptions pass through.
std::optional<TrappedError> RunTrapped(const std::string& program_name,
                                       const std::function<void()>& body, int beeps = 0);

}  // namespace korvan::applib
