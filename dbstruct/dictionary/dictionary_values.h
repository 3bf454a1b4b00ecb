// What xstruc keeps from the dictionary while it works on one database: the
// system description, the database, the current field and the index table.
// The dictionary procedures (dictionary/dictionary.h) fill these values; the
// create-database dialogue shows and clears them, and the file writer reads
// them. Integers are 16-bit as everywhere in the program; texts are cut at
// their first NUL as they are read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvan::dbstruct {

struct DatabaseValues {
  std::string name;         // up to 10 characters
  std::string description;  // up to 25 characters
  int16_t type = 0;         // 1 = "DBASE"
  int16_t record_length = 0;
};

// The field that First field or Next field read last.
struct FieldValues {
  std::string name;
  std::string type;  // 2 characters: "NU", "DA", "MO", "LG"; anything else is character
  int16_t length = 0;
  int16_t decimals = 0;      // used for "NU" only
  std::string repeat_flag;   // "Y": the field occurs `repeat_count` times
  int16_t repeat_count = 0;  // 0 when the flag is "N"
  // The dictionary program's attributes: read, not used.
  std::string attribute_50;
  std::string attribute_51;  // empty when attribute_50 is "N"
  int16_t attribute_55 = 0;
  std::string attribute_56;
};

inline constexpr int kIndexSlots = 14;

// One slot of the index table; unused while its expression is empty.
struct IndexSlot {
  std::string name;        // database name + slot number, as in ORDER3
  std::string expression;  // the index key expression
};

// Slots 1 to 14; slot n is at [n - 1].
using IndexTable = std::array<IndexSlot, kIndexSlots>;

struct DictionaryValues {
  std::string system_description;
  DatabaseValues database;
  FieldValues field;
  IndexTable index_table;
};

// The database type names: type 1 is "DBASE", every other type has the
// empty name.
inline std::string_view DatabaseTypeName(int16_t type) { return type == 1 ? "DBASE" : ""; }

}  // namespace korvan::dbstruct
