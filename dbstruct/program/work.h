// xstruc's work: what runs after start-up until the user leaves it for the
// suite menu.
#pragma once

namespace korvan::dbstruct {

// Draws the structure screen and runs the create-database dialogue
// (dialogue/); returns when the user escapes from its system prompt. A
// program error (ProgramError) or a run-time error (applib::RunTimeError)
// leaves it as an exception, for the work loop.
void RunWork();

}  // namespace korvan::dbstruct
