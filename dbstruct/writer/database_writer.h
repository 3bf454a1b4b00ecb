// The database file writer: the empty table file (".DBF") of the current
// database, its memo file (".DBT") when a field is a memo, and the removal
// of its stale index files (".NTX"), from the dictionary open on channel 1.
// Every name is the database path exactly as typed (no separator is put in)
// followed by the database name and the extension. The files are written
// through file number 2, one step at a time; a file error is a run-time
// error (RunTimeError) that goes on to the program's error trap.
#pragma once

#include <string>

#include "dbstruct/dictionary/dictionary.h"

namespace korvan::dbstruct {

// Deletes `database_path` + `database_name` + ".DBF"; a table that cannot be
// deleted (or does not exist) is no error.
void DeleteExistingTable(const std::string& database_path, const std::string& database_name);

// Writes the current database of `dictionary` (its name and record length,
// as Find database left them) into `database_path`: deletes the old table
// file, writes the new one from the fields of the field list, writes the
// memo file when a field has type "MO" (an existing memo file is otherwise
// left alone), fills the index table and deletes the index file of every
// slot in use.
//
// Either the new table is complete or it is gone: when anything fails on
// the way (a file error, a fatal index error, a count beyond 16 bits, which
// is run-time error 6), the table file and a memo file that this call
// began are deleted before the error goes on.
void WriteDatabase(Dictionary& dictionary, const std::string& database_path);

}  // namespace korvan::dbstruct
