#include "dbstruct/startup/key_table_file.h"

#include "dbstruct/startup/sequential_input.h"

namespace korvan::dbstruct {

KeyTableRead ReadKeyTable(std::string_view bytes) {
  SequentialInput in{std::string(bytes)};
  KeyTable table;
  for (std::string& text : table.header_texts) text = in.Item();
  table.pause_seconds = in.Integer();
  for (size_t e = 1; e < KeyTable::kEntryCount; ++e) {
    const bool whole_line = e >= key_entry::kTextCharacters && e <= key_entry::kNameCharacters;
    table.entries[e] = whole_line ? in.Line() : in.Item();
  }
  if (in.error() != 0) return {in.error(), {}};
  return {0, std::move(table)};
}

}  // namespace korvan::dbstruct
