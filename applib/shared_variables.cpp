#include "applib/shared_variables.h"

namespace korvan::applib {

constinit SharedVariables shared_variables;

}  // namespace korvan::applib
