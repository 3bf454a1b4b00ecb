#include "applib/shared_variables.h"

#include "applib/client/client_variables.h"
#include "applib/files/file_table.h"

namespace korvan::applib {

constinit SharedVariables shared_variables;

void ResetSharedVariables() {
  CloseAllFiles();
  ResetClientVariables();
  shared_variables = SharedVariables{};
}

}  // namespace korvan::applib
