// xstruc's work: what runs after start-up until the user leaves it for the
// suite menu.
#pragma once

namespace korvan::dbstruct {

// Draws the program's screen and runs its dialogue; returns when the user
// leaves it. A program error (ProgramError) or a run-time error
// (applib::RunTimeError) leaves it as an exception, for the work loop.
//
// The create-database dialogue is not here yet: the work ends at once, and
// the program goes on to the suite menu.
void RunWork();

}  // namespace korvan::dbstruct
