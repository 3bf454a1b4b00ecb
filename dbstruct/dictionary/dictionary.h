// The dictionary procedures: xstruc reads its system file, on channel 1 of
// the index service, only through these. Each reading procedure returns a
// status (0 found; 1 or 2 not found, as each says) and fills `values`; an
// unexpected index error makes the fatal report instead (a ProgramError,
// dictionary/index_error_report.h), which never returns.
//
// The system file holds one key per item, every attribute at a fixed
// offset (docs/dictionary.md): "A" the system header, "B" a database, "C"
// a field's definition, "D" a database's field-list entry, "E" an index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbstruct/dictionary/dictionary_call.h"
#include "dbstruct/dictionary/dictionary_values.h"

namespace korvan::dbstruct {

class Dictionary {
 public:
  // Opens `system_path` + `system_name` + ".SY" on channel 1. A failure is
  // fatal.
  void OpenDictionary(const std::string& system_path, const std::string& system_name);
  // Closes channel 1. A failure is fatal.
  void CloseDictionary();

  // The smallest key of the file, which must be the "A" key: 0 and the
  // system description, or 2 when the smallest key is of another kind or
  // the file holds none.
  int16_t ReadSystemHeader();

  // The database `name` (up to 10 characters): 0 and its name,
  // description, type and record length; 1 when only a database with a
  // greater name follows (its values are taken, the name stays `name`);
  // 2 when no database follows. `name` is a copy, so the kept name
  // (values.database.name) may be passed, as the dialogue does.
  int16_t FindDatabase(std::string name);
  // The names of every database of the file ("B" keys), in key order.
  std::vector<std::string> DatabaseNames();

  // The first and the next field of the current database, in field-list
  // order, each with its definition: 0 and the field; 1 when no field-list
  // key follows; 2 when the next one belongs to another database or its
  // field has no definition. NextField finds its place by the current
  // field's name, whatever was read in between.
  int16_t FirstField();
  int16_t NextField();
  // The definition of field `field` of database `database`: 0 and the
  // field, or 2 when the file holds none.
  int16_t ReadFieldDefinition(const std::string& database, const std::string& field);

  // Empties the index table and fills a slot for each index of the current
  // database numbered 1 to 14; an index numbered outside 1 to 14 has no
  // slot and is skipped.
  void CollectIndexDefinitions();

  DictionaryValues values;
  const DictionaryCall& call() const { return call_; }

 private:
  // A request on channel 1 with data record in 1: kCallDone or
  // kCallNotFound; any other result is fatal.
  int16_t Read(std::string_view code, std::string& key);
  // First field and Next field from the field-list key just read.
  int16_t FieldFromListKey(int16_t result, const std::string& key);

  DictionaryCall call_;
};

}  // namespace korvan::dbstruct
