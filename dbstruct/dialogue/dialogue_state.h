// The create-database dialogue's part of xstruc's shared variables
// (dbstruct/program_variables.h): what it keeps for the whole run. The
// system directory and the default system are the settings' own
// (applib::shared_variables.settings); the database's name, description,
// type and record length and the system description are the dictionary's
// kept values, which the dialogue shows, edits and clears.
#pragma once

#include <string>

#include "dbstruct/dictionary/dictionary.h"

namespace korvan::dbstruct {

struct DialogueState {
  std::string system_name;    // up to 8 characters, as edited or chosen
  // The directory of the new files, up to 20 characters: a prefix used
  // exactly as typed (no separator is put between it and the file name).
  std::string database_path;
  // The name the user had when a pick list was called up, put back when
  // the list gives nothing.
  std::string previous_name;
  // The one dictionary of the run: the system file on channel 1, the call's
  // kept request fields and the values kept from the file.
  Dictionary dictionary;
};

}  // namespace korvan::dbstruct
