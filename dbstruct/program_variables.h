// xstruc's own shared variables, beside the library's
// (applib/shared_variables.h): everything the program keeps between calls,
// in one place. A member is of a type declared in its area's header and is
// reset with the rest by ResetProgramVariables(); nothing else in dbstruct
// keeps state of its own. Single-threaded, like the program.
#pragma once

#include "dbstruct/dialogue/dialogue_state.h"
#include "dbstruct/editor/field_request.h"
#include "dbstruct/menu/chaining.h"
#include "dbstruct/messages/message_lines_state.h"
#include "dbstruct/writer/database_writer.h"

namespace korvan::dbstruct {

// The error line and number of the last run-time error the trap showed.
struct LastRunTimeError {
  float line = 0;
  int number = 0;
};

struct ProgramVariables {
  // The field editor's request and results (editor/).
  FieldRequest field;
  // The create-database dialogue: its names, the database path and the
  // dictionary (dialogue/).
  DialogueState dialogue;
  // The message lines: the next messages, their flags, the lines in use
  // and when the last message was shown (messages/).
  MessageLines messages;
  // The writer's choices for the run, from the command line and the
  // environment (writer/).
  WriterOptions writer;
  // The run-time error trap (program/).
  LastRunTimeError last_error;
  // How the suite menu starts another program (menu/); nullptr is the
  // program's own: platform::ChainProgram.
  ChainFunction chain_program = nullptr;
};

// The program's one set; starts as ProgramVariables{} before any code runs.
extern constinit ProgramVariables program_variables;

// Back to the state the program started in, for test fixtures. The
// library's shared variables have their own reset.
void ResetProgramVariables();

}  // namespace korvan::dbstruct
