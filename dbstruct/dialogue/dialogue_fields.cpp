#include "dbstruct/dialogue/dialogue_fields.h"

#include <cassert>
#include <string>

#include "dbstruct/dictionary/dictionary_values.h"
#include "dbstruct/editor/field_editor.h"
#include "dbstruct/program_variables.h"

namespace korvan::dbstruct {
namespace {

constexpr int kFieldColumn = 37;

struct FieldPlace {
  int row;
  int width;
  int type;
};

// By DialogueField.
constexpr FieldPlace kPlaces[] = {
    {7, 8, field_type::kName},         // system name
    {8, 25, field_type::kText},        // system description
    {10, 6, field_type::kName},        // database name
    {11, 25, field_type::kText},       // database description
    {13, 5, field_type::kNumber},      // record length
    {12, 12, field_type::kText},       // type
    {15, 20, field_type::kUpperText},  // path name
};

DictionaryValues& Values() { return program_variables.dialogue.dictionary.values; }

// The value the field shows.
std::string ShownValue(DialogueField field) {
  const DatabaseValues& db = Values().database;
  switch (field) {
    case DialogueField::kSystemDescription: return Values().system_description;
    case DialogueField::kDatabaseDescription: return db.description;
    case DialogueField::kRecordLength: return std::to_string(db.record_length);
    case DialogueField::kType: return std::string(DatabaseTypeName(db.type));
    default: return NameVariable(field);
  }
}

void EmptyVariable(DialogueField field) {
  DatabaseValues& db = Values().database;
  switch (field) {
    case DialogueField::kSystemDescription: Values().system_description.clear(); break;
    case DialogueField::kDatabaseDescription: db.description.clear(); break;
    case DialogueField::kRecordLength: db.record_length = 0; break;
    case DialogueField::kType: break;  // the code stays; the field is blanked
    default: NameVariable(field).clear(); break;
  }
}

// The field editor's request for `field` in `mode`, every input set; the
// clock position stays as the screen set it.
FieldRequest& Request(DialogueField field, int mode) {
  const FieldPlace& place = kPlaces[int(field)];
  FieldRequest& f = program_variables.field;
  f.mode = mode;
  f.row = place.row;
  f.column = kFieldColumn;
  f.type = place.type;
  f.width = place.width;
  f.max_length = 0;
  f.decimals = 0;
  f.fill_option.clear();
  f.value = ShownValue(field);
  f.prompt1.clear();
  f.prompt2.clear();
  f.pick = Pick::kNotAllowed;
  return f;
}

}  // namespace

std::string& NameVariable(DialogueField field) {
  DialogueState& state = program_variables.dialogue;
  if (field == DialogueField::kDatabaseName) return Values().database.name;
  if (field == DialogueField::kPathName) return state.database_path;
  assert(field == DialogueField::kSystemName && "only an edited field has a text variable");
  return state.system_name;
}

void ShowDialogueField(DialogueField field) { EditField(Request(field, field_mode::kShow)); }

void ClearFrom(DialogueField field) {
  for (int f = int(field); f <= int(DialogueField::kPathName); ++f) {
    EmptyVariable(DialogueField(f));
    EditField(Request(DialogueField(f), field_mode::kClear));
  }
}

FieldEdit EditDialogueField(DialogueField field, const std::string& prompt, bool pick_allowed) {
  FieldRequest& f = Request(field, field_mode::kEdit);
  f.prompt1 = prompt;
  f.pick = pick_allowed ? Pick::kAllowed : Pick::kNotAllowed;
  EditField(f);
  const FieldEdit edit{f.escaped, f.pick == Pick::kPicked};
  if (!edit.escaped) NameVariable(field) = f.result;
  return edit;
}

}  // namespace korvan::dbstruct
