#include "applib/client/client_variables.h"

namespace korvan::applib {

constinit ClientVariables client_variables;

void ResetClientVariables() { client_variables = ClientVariables{}; }

}  // namespace korvan::applib
