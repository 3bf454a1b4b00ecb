// ResetSharedVariables lives apart from the shared variables themselves:
// closing the program's files needs the file layer, which the client
// library (korvan_client) does without.
#include "applib/files/file_table.h"
#include "applib/shared_variables.h"

namespace korvan::applib {

void ResetSharedVariables() {
  CloseAllFiles();
  shared_variables = SharedVariables{};
}

}  // namespace korvan::applib
