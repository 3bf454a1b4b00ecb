// The field editor's request and results: xstruc's part of the shared
// variables that every caller of the editor fills before a call
// (dbstruct/program_variables.h holds the one the program uses).
#pragma once

#include <string>

namespace korvan::dbstruct {

// What a call of the editor does.
namespace field_mode {
inline constexpr int kEdit = 1;
inline constexpr int kShow = 2;
inline constexpr int kClear = 3;
}  // namespace field_mode

// Field types: the characters they take (key-table entry) and how an
// accepted value is finished.
namespace field_type {
inline constexpr int kText = 1;          // entry 51, fill option
inline constexpr int kDigits = 2;        // entry 52, fill option
inline constexpr int kAlphanumeric = 3;  // entry 53 (letters and digits as shipped), fill option
inline constexpr int kNumber = 4;        // entry 54, checked and shown through its template
inline constexpr int kDate = 5;          // entry 52, checked through its day number
inline constexpr int kName = 6;          // entry 55 after upper-casing, fill option
inline constexpr int kUpperText = 7;     // entry 51 after upper-casing
}  // namespace field_type

// The pick key in an edit: refused, allowed to end it, or the key that did.
enum class Pick { kNotAllowed, kAllowed, kPicked };

struct FieldRequest {
  // Set by the caller before each call.
  int mode = field_mode::kShow;
  int column = 1;  // the field's first character
  int row = 1;
  int type = field_type::kText;
  int width = 1;
  int max_length = 0;  // longest value accepted; 0: the width. Reset to 0 after every call.
  int decimals = 0;    // numeric fields
  // "1" and a fill character: an accepted value of types 1, 2, 3 and 6 is
  // right-justified with it. Anything else: no justification.
  std::string fill_option;
  std::string value;    // shown, or the start of an edit (not dates)
  float day_number = 0;  // a date field's value and result; 0: no date
  // Shown centred on rows 24 and 25 while the field is edited; emptied
  // after an edit.
  std::string prompt1;
  std::string prompt2;
  // kAllowed: the pick key may end the edit; the editor sets kPicked when
  // it did (so the next call refuses it unless the caller allows it again).
  Pick pick = Pick::kNotAllowed;
  // Where GETKEY keeps the clock while the field is edited; row 0: no clock.
  int clock_row = 0;
  int clock_col = 0;

  // Results.
  std::string result;
  float numeric_value = 0;  // type 4
  bool escaped = false;     // the user left the field with escape
};

}  // namespace korvan::dbstruct
