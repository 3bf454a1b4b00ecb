#include "dbstruct/program/work.h"

#include "dbstruct/dialogue/create_database.h"
#include "dbstruct/dialogue/structure_screen.h"

namespace korvan::dbstruct {

void RunWork() {
  DrawStructureScreen();
  CreateDatabaseDialogue();
}

}  // namespace korvan::dbstruct
