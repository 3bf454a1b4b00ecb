// A system definition as sydict reads and writes it: the system, its
// databases with their fields and indexes, and raw keys. Texts are bytes of
// code page 437 (no trailing zero bytes: a text is zero-padded to its width
// in the key). Every item knows its line in the definition file (0 when it
// was read from a system file), for messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan::sydict {

// A field of a database: the "C" key (its definition) and the "D" key (its
// entry in the field list). A dictionary program can leave either without
// the other.
struct FieldDefinition {
  std::string name;
  bool defined = true;  // the "C" key exists
  bool listed = true;   // the "D" key exists
  std::string description;
  std::string type;  // "NU", "DA", "MO", "LG"; anything else is character
  uint8_t length = 0;
  uint8_t decimals = 0;
  std::string attribute_50;
  std::string attribute_51;
  std::string repeat = "N";  // "Y": several occurrences
  int16_t repeat_count = 0;
  uint8_t attribute_55 = 0;
  std::string attribute_56;
  std::optional<uint16_t> record;       // of the "C" key
  std::optional<uint16_t> list_record;  // of the "D" key
  int line = 0;
};

// An index of a database: one "E" key.
struct IndexDefinition {
  uint8_t number = 0;  // 1 to 14
  std::string expression;
  uint8_t byte_72 = 0;  // the byte between the expression's two parts
  std::optional<uint16_t> record;
  int line = 0;
};

// A database: its "B" key, and the fields and indexes that name it. When
// `defined` is false the file holds no "B" key for the name.
struct DatabaseDefinition {
  std::string name;
  bool defined = true;
  std::string description;
  uint8_t type = 1;  // 1 = "DBASE"
  int16_t record_length = 0;
  // A record length other than the fields' (FieldBytes) is built only when
  // asked for: readers refuse the table xstruc writes from it.
  bool allow_record_length_mismatch = false;
  std::optional<uint16_t> record;
  std::vector<FieldDefinition> fields;
  std::vector<IndexDefinition> indexes;
  int line = 0;
};

// A key stored as it stands: of another kind, or one the structured items
// cannot describe. `bytes` is zero-padded to the key length.
struct RawKey {
  std::string bytes;
  std::optional<uint16_t> record;
  std::string note;  // why show wrote it raw; not part of the key
  int line = 0;
};

struct SystemDefinition {
  uint16_t key_length = 0;
  uint8_t duplicate_flag = 'U';
  bool allow_short_keys = false;
  bool defined = true;  // the "A" key exists
  std::string description;
  std::optional<uint16_t> record;  // of the "A" key
  uint16_t default_record = 1;     // of every key that names none
  std::vector<DatabaseDefinition> databases;
  std::vector<RawKey> raw_keys;
  int line = 0;

  bool duplicates() const { return duplicate_flag == 'D' || duplicate_flag == 'd'; }
  uint16_t RecordOf(const std::optional<uint16_t>& own) const {
    return own.value_or(default_record);
  }
};

}  // namespace korvan::sydict
