// The ways out of a program error: the fatal report and the end-program
// prompt. Both end with the caller leaving the work for the suite menu
// (program/work_loop.h), which is the one place that calls them.
#pragma once

#include "dbstruct/exits/program_error.h"

namespace korvan::dbstruct {

// Shows the error's row-25 and row-24 messages as an error, then the
// end-program prompt.
void FatalReport(const ProgramError& error);

// Empties the field editor's row-24 prompt and asks "Press E to end
// program" (answer set " E", escape not allowed) until E is given.
void EndProgramPrompt();

}  // namespace korvan::dbstruct
