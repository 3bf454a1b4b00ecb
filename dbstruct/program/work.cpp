#include "dbstruct/program/work.h"

namespace korvan::dbstruct {

void RunWork() {}

}  // namespace korvan::dbstruct
