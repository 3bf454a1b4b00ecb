// The field editor: every value xstruc shows in a screen field or reads
// from the user passes through EditField. It shows a value (mode 2), blanks
// a field (mode 3), or lets the user edit it in place (mode 1) with the key
// table's editing keys (edit_state.h), the running clock, the prompt lines
// and the hand-over to a pick list, and then finishes the value by type:
// text (right-justified by the fill option for types 1, 2, 3 and 6),
// numbers and dates checked and shown by dbstruct/values/.
//
// An edit:
//   - waits for a fresh message line that a prompt will cover, frees both
//     message lines and prints the prompts centred on rows 24 and 25;
//   - starts from the value (a date from its day number as 8 digits, a
//     number without a leading blank), cut to the maximum length (0: the
//     width);
//   - shows the field between the key table's delimiters, the cursor in the
//     overwrite shape (scan lines 6-7, or 11-12 on the monochrome adapter)
//     or the insert shape (1-7, or 1-12);
//   - ends with accept, the pick key (where allowed: `pick` becomes
//     kPicked) or escape (`escaped`, the value shown again unchanged). A number
//     or date that fails its check is reported on the message lines and the
//     edit starts again from the unchanged value.
// After an edit rows 24 and 25 are blanked and both prompts emptied; after
// every call the maximum length is 0 again.
//
// Results: `result` the accepted text (for a number its template, as the
// show gives it; for a date its display text dd/mm/yyyy), `numeric_value`,
// `day_number`, `escaped`, `pick`.
#pragma once

#include "dbstruct/editor/field_request.h"

namespace korvan::dbstruct {

// Shows, clears or edits `field` with the key table of the library's shared
// variables. A mode other than 1, 2 or 3 is a program error ("SERIOUS
// ERROR" on row 25, "INVALID INPUT/OUTPUT REQUEST" on row 24).
void EditField(FieldRequest& field);

}  // namespace korvan::dbstruct
