// The create-database dialogue on the structure screen: the user names a
// system (its system file, the name + ".SY" in the system directory), then
// a database of it and the directory of the new files; the dictionary's
// entry for the database is shown, the user confirms, the files are
// written, and the dialogue comes back for the next database.
//
//   1  the default system name, shown; on to 3
//   2  system prompt. Esc: the dialogue ends. The pick key, or no name:
//      the system pick list; nothing chosen gives the prompt again
//   3  a name starting with a digit: "First character cannot be a number"
//   4  no system file: "System not previously defined"
//   5  the dictionary opened
//   6  no header key: "SERIOUS ERROR IN SYSTEM FILE" / "HEADER RECORD NOT
//      FOUND", the dictionary closed, 2
//   7  the system description shown, the database part cleared
//   8  database prompt. Esc: the dictionary closed, 2. The pick key, or no
//      name: the database pick list; nothing chosen gives the prompt again
//   9  a name starting with a digit: "First character cannot be a number"
//  10  not in the dictionary: "Database not previously defined", 8; else
//      its description, type name and record length shown
//  11  an empty database path becomes the system directory
//  12  path prompt. Esc: 8, the values shown and the path kept
//  13  "Press 'return' to continue". Esc: 17
//  14  a table file already there: "Please confirm deletion of existing
//      database" (Y/N, no escape). N: 17; Y: it is to be replaced
//  15  "Creating database-please wait"; the files written, an old table
//      replaced only by a complete new one
//  16  "Database created"
//  17  the database part cleared, the path the system directory again; 8
//
// Messages go to row 25 as errors (beep), the two of 15 and 16 as
// information. An unexpected index error is the dictionary's ProgramError
// and a file error a RunTimeError; both leave the dialogue for the work
// loop.
#pragma once

namespace korvan::dbstruct {

// Runs the dialogue on the structure screen (drawn already) from step 1;
// returns on escape at the system prompt, with the dictionary closed.
void CreateDatabaseDialogue();

}  // namespace korvan::dbstruct
