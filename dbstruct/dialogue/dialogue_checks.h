// The dialogue's checks of what the user names, and its words when one
// fails; xstruc --create makes the same checks with the same words.
#pragma once

#include <cstdint>
#include <string>

#include "applib/files/file_helpers.h"

namespace korvan::dbstruct {

inline constexpr char kFirstCharacterIsANumber[] = "First character cannot be a number";
inline constexpr char kSystemNotDefined[] = "System not previously defined";
inline constexpr char kDatabaseNotDefined[] = "Database not previously defined";
// Row 25 and row 24 of a system file without its header key.
inline constexpr char kSeriousErrorInSystemFile[] = "SERIOUS ERROR IN SYSTEM FILE";
inline constexpr char kHeaderRecordNotFound[] = "HEADER RECORD NOT FOUND";

// A system or database name may not start with "0" to "9".
inline bool StartsWithDigit(const std::string& name) {
  return !name.empty() && name[0] >= '0' && name[0] <= '9';
}

// True when a directory entry matches the DOS name `name` (SEARCH).
inline bool EntryExists(std::string name) {
  int16_t found = 0;
  applib::SEARCH(name, found);
  return found == 1;
}

}  // namespace korvan::dbstruct
