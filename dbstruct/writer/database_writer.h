// The database file writer: the empty table file (".DBF") of the current
// database, its memo file (".DBT") when a field is a memo, and the removal
// of its stale index files (".NTX"), from the dictionary open on channel 1.
// Every name is the database path exactly as typed (no separator is put in)
// followed by the database name and the extension, a DOS name.
//
// A table is complete or absent: the new files are written whole under
// temporary names beside their targets ("ORDERS.DBF.xstruc-PID.tmp",
// platform/replacement_file.h), and only then put in place, the table
// before its memo file; an old table is replaced only by a complete new
// one. A file error is a TableFileError, a run-time error that goes on to
// the program's error trap.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "applib/errors/run_time_error.h"
#include "dbstruct/dictionary/dictionary.h"

namespace korvan::dbstruct {

// Byte 0 of a table file: dBASE III, and dBASE III with a memo file.
inline constexpr uint8_t kTableVersion = 0x03;
inline constexpr uint8_t kMemoTableVersion = 0x83;

struct WriterOptions {
  // A table with memo fields gets kMemoTableVersion, which most of today's
  // xBase tools need to find its memos; otherwise every table gets
  // kTableVersion, as the suite's own programs write it.
  bool mark_memo_tables = false;
};

// What a write did, each file by its Linux path.
struct WrittenDatabase {
  std::vector<std::string> written;  // the table file, then the memo file
  std::vector<std::string> deleted;  // the stale index files that were there
};

// A file error of the writer: its run-time error number (61 disk full, 70
// permission denied, 76 path not found, 75 a file the program may not
// replace, 6 a number beyond 16 bits, ...) and the file it concerns.
class TableFileError : public applib::RunTimeError {
 public:
  TableFileError(int16_t number, std::string file,
                 std::source_location where = std::source_location::current())
      : applib::RunTimeError(number, where), file_(std::move(file)) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

// Writes the current database of `dictionary` (its name and record length,
// as Find database left them) into `database_path`, in this order: reads
// its fields and its index definitions (a fatal index error, a
// ProgramError, then leaves every file as it was); writes the new table
// file and, when a field has type "MO", the new memo file beside their
// targets; deletes the index file of every index slot in use; puts the
// table and then the memo file in place. A table without memo fields leaves
// an existing memo file alone. An existing table or memo file that the
// program may not write to (read-only), or a directory of that name, is
// refused before anything is changed.
WrittenDatabase WriteDatabase(Dictionary& dictionary, const std::string& database_path,
                              const WriterOptions& options = {});

}  // namespace korvan::dbstruct
