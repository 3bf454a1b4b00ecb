// Drawing a field onto the page, in the current colour (CURATTR), apart
// from what the keys do to it (edit_state.h).
#pragma once

#include <string>

#include "dbstruct/editor/edit_state.h"

namespace korvan::dbstruct {

// Where a field stands and how it looks while it is edited.
struct FieldLook {
  int row = 1;
  int column = 1;  // the field's first character
  int width = 1;
  bool date = false;       // two blanks follow the right delimiter
  std::string left;        // key-table entry 1, in the column before the field
  std::string right;       // key-table entry 2, after the field
  char fill = ' ';         // key-table entry 3, in the places the buffer leaves empty
};

// The look of an edited field from the key table's entries 1 to 3 (an
// empty fill entry fills with blanks).
FieldLook EditedFieldLook(const applib::KeyTable& keys, int row, int column, int width,
                          bool date);

// The field while it is edited: the left delimiter, the window of the
// buffer filled to the width, the right delimiter, then for a date field
// two blanks (its shown value is 10 wide).
void DrawEditedField(const FieldEditState& state, const FieldLook& look);

// One typed character, at cursor column `cursor_col` of the field.
void DrawTyped(const FieldLook& look, int cursor_col, char typed);

// The cursor at the state's cursor column (it is shown by the caller).
void PlaceFieldCursor(const FieldEditState& state, const FieldLook& look);

// A value outside an edit: a blank in the column before the field (when
// there is one), the first `width` characters of `text` filled with blanks
// to the width, a blank after.
void DrawShownField(int row, int column, int width, const std::string& text);

// A number through its template: a blank before, the printing as it is
// (longer than the field when it overflows), a blank after.
void DrawShownNumber(int row, int column, const std::string& printed);

}  // namespace korvan::dbstruct
