// One field edit as a state, and what each key does to it. Nothing here
// draws or waits: the editor (field_editor.h) reads a key, hands it to
// HandleFieldKey, and draws as the outcome says (field_drawing.h), so that
// every key can be followed on the state alone.
//
// The keys are those of the key table (applib/suite/key_table.h): an
// extended key is compared by its scan code alone; an ordinary key is first
// tried as a character of the field's type (entries 51 to 55), then as a
// command. A command entry that is empty matches no key.
#pragma once

#include <string>

#include "applib/suite/key_table.h"

namespace korvan::dbstruct {

// What the user has done to the value the edit started with.
enum class Touched {
  kNo,           // nothing yet: the first character typed replaces the whole value
  kMoved,        // moved or edited with a command key: typing keeps the rest
  kRestDropped,  // the first character typed has replaced the rest
};

struct FieldEditState {
  std::string buffer;   // never longer than the maximum length
  int offset = 1;       // the window: the buffer character shown first, from 1
  int cursor_col = 1;   // the cursor within the field, 1 to width between keys
  bool insert = false;  // insert mode; otherwise a typed character overwrites
  Touched touched = Touched::kNo;

  // The cursor's place in the buffer, from 1.
  int pos() const { return cursor_col + offset - 1; }
};

// What shapes an edit. A type outside 1 to 7 takes the characters of type 1.
struct FieldRules {
  int type = 1;
  int width = 1;       // at least 1
  int max_length = 1;  // at least 1
  bool pick_allowed = false;
  const applib::KeyTable* keys = nullptr;
};

// The key-table entry of the characters a field type takes.
int AllowedCharactersEntry(int type);

// The start of an edit (also after the restore key): the first max_length
// characters of `start_text`, window and cursor at the start, overwrite,
// untouched.
FieldEditState StartFieldEdit(const std::string& start_text, const FieldRules& rules);

// Where the editor goes on after a key.
enum class FieldStep {
  kRedrawWithClock,  // the clock, then the whole field
  kRedraw,           // the window brought to the cursor, the whole field drawn
  kPlaceCursor,      // only the cursor (the window follows it if it left the field)
  kPrintTyped,       // the typed character where it went, then the cursor
  kRestore,          // the edit again from the unchanged value
  kAccept,           // the buffer is the value, to be finished
  kPick,             // the same, and the caller's pick list is wanted
  kEscape,           // the unchanged value stays
};

struct KeyOutcome {
  FieldStep next = FieldStep::kPlaceCursor;
  bool beep = false;
  // kPrintTyped: the character and the cursor column it was typed at.
  char typed = 0;
  int typed_col = 0;
};

// What `key` (one character, or NUL and a scan code) does to `state`.
//   - A character of the field's type, while the cursor is not past the
//     maximum length, is put in (upper case for types 6 and 7): over the
//     character at the cursor, or in insert mode before it; a full buffer in
//     insert mode first loses its last character, with a beep.
//   - Past the maximum length, a key in entry 56 beeps and one in entry 57
//     removes the last character.
//   - Then the command entries in this order, each pair meaning either key:
//     accept (15, 19), end (6, 24), delete at the cursor (10, 28), delete
//     before it (11, 29; not at the start), right (13, 31; not past the
//     end), left (14, 32; not at the start), keep the shown value (44, 45;
//     only at the start), insert toggle (7, 25), delete to the end (9, 27),
//     home (5, 23), ten right (46, 47; back to the start past the end),
//     restore (4, 22), escape (12, 18), pick (17, 36; only when allowed).
//     A command whose condition fails gives way to the later ones; a key
//     that nothing takes beeps.
// Moving, keeping the shown value and the insert toggle (into insert mode)
// mark the state touched.
KeyOutcome HandleFieldKey(FieldEditState& state, const FieldRules& rules, std::string key);

// True when the cursor column lies within the field.
bool CursorInField(const FieldEditState& state, const FieldRules& rules);

// Brings the cursor column back into the field: beyond the width it
// becomes the width, and the window moves on by as much while the cursor's
// place is within the maximum length; before column 1 it becomes 1 and the
// window moves back by one (never before the start).
void ScrollToCursor(FieldEditState& state, const FieldRules& rules);

// The first character typed over an untouched value replaces the whole
// value: with the cursor in column 2 and the state untouched, the buffer
// keeps only its first character and the state becomes kRestDropped. True
// when it did.
bool DropTheRest(FieldEditState& state);

}  // namespace korvan::dbstruct
