// The message lines' part of xstruc's shared variables
// (dbstruct/program_variables.h).
#pragma once

#include <string>

namespace korvan::dbstruct {

// In-use bits of the two message lines.
inline constexpr int kRow24InUse = 1;
inline constexpr int kRow25InUse = 2;

struct MessageLines {
  // The next messages; emptied once shown.
  std::string row24;
  std::string row25;
  bool information = false;  // information: no beep, no flush; reset after display
  bool pause = false;        // wait the pause time, then blank both rows; reset after display
  // Which lines hold a message (kRow24InUse, kRow25InUse) and the time of
  // day, in seconds since midnight, at which the last one was shown. Set by
  // the message display, cleared by the field editor and by a question.
  int in_use = 0;
  float shown_at = 0;
};

}  // namespace korvan::dbstruct
