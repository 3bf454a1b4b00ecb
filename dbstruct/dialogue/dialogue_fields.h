// The seven fields of the structure screen, each tied to the variable it
// shows: the system name and database path of the dialogue's state, the
// rest from the dictionary's kept values. All stand in column 37 and go
// through the field editor.
//
//   field                 row  width  type              edited
//   system name             7      8  6 upper-case name  yes, pick key allowed
//   system description      8     25  1 text             shown only
//   database name          10      6  6 upper-case name  yes, pick key allowed
//   database description   11     25  1 text             shown only
//   record length          13      5  4 number, 0 dec.   shown only
//   type                   12     12  1 text             shown only: the type's name
//   path name              15     20  7 upper-case text  yes
#pragma once

#include <string>

namespace korvan::dbstruct {

// In the order of the clearing chain.
enum class DialogueField {
  kSystemName,
  kSystemDescription,
  kDatabaseName,
  kDatabaseDescription,
  kRecordLength,
  kType,
  kPathName,
};

// Shows the field's variable (field editor mode 2).
void ShowDialogueField(DialogueField field);

// Blanks `field` and every field after it in the chain (mode 3) and
// empties their variables: texts become empty, the record length 0; the
// database type code is kept (only its name is blanked).
void ClearFrom(DialogueField field);

struct FieldEdit {
  bool escaped = false;  // the value shown before is back, unchanged
  bool picked = false;   // the pick key ended the edit
};

// Edits the system name, the database name or the path name from its
// variable, with `prompt` centred on row 24 and, when `pick_allowed`, the
// pick key ending the edit; an accepted (or picked) value goes into the
// variable.
FieldEdit EditDialogueField(DialogueField field, const std::string& prompt, bool pick_allowed);

// The variable of the system name, the database name or the path name.
std::string& NameVariable(DialogueField field);

}  // namespace korvan::dbstruct
