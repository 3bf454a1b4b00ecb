#include "dbstruct/exits/fatal_report.h"

#include "dbstruct/messages/message_lines.h"
#include "dbstruct/program_variables.h"
#include "dbstruct/prompts/ask.h"

namespace korvan::dbstruct {

void FatalReport(const ProgramError& error) {
  ShowError(error.row25(), error.row24());
  EndProgramPrompt();
}

void EndProgramPrompt() {
  program_variables.field.prompt1.clear();
  (void)Ask("Press E to end program", " E", false);
}

}  // namespace korvan::dbstruct
