// xstruc from its first step to its end, and the one place where its work
// ends: start-up, the work, and on every way out of the work the suite
// menu.
//
//   - The run-time error trap is set first: a RunTimeError from start-up,
//     the work or the menu beeps three times, is kept as the last error and
//     shown with RTERROR for "XSTRUC" (std::bad_alloc as error 7 and
//     std::length_error as 14, which end the program there).
//   - A ProgramError from the work is the fatal report: both message lines
//     as an error, then "Press E to end program".
//   - Then, and when the work returns, the work is left: close all to the
//     index service (no service is no failure), every file closed, the
//     suite menu.
//   - Choosing this program in the menu starts again from start-up; the
//     menu itself ends the program, or chains to another.
#pragma once

#include <functional>

namespace korvan::dbstruct {

// Close all to the index service, then every file the program has open.
void LeaveWork();

// Runs xstruc with `work` as its work (RunWork in the program). Does not
// return: the program ends in the suite menu, by its hot keys or its error
// screens.
[[noreturn]] void RunXstruc(const std::function<void()>& work);

}  // namespace korvan::dbstruct
