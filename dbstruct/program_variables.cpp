#include "dbstruct/program_variables.h"

namespace korvan::dbstruct {

constinit ProgramVariables program_variables;

void ResetProgramVariables() { program_variables = ProgramVariables{}; }

}  // namespace korvan::dbstruct
