// What a failed check of a typed field value asks the message lines to show.
// The field editor shows it and starts the edit again from the unchanged
// value.
#pragma once

#include <string>

namespace korvan::dbstruct {

struct FieldValueError {
  std::string row24;   // empty: nothing on row 24
  std::string row25;
  bool pause = false;  // shown with the pause option (then both rows blanked)
  bool beep = true;    // shown as an error (a beep, keys typed ahead dropped)
  bool operator==(const FieldValueError&) const = default;
};

}  // namespace korvan::dbstruct
