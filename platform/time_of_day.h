// The time of day from the local clock, as the DOS clock reports it.
#pragma once

#include <ctime>

namespace korvan::platform {

struct TimeOfDay {
  int hours = 0;       // 0-23
  int minutes = 0;     // 0-59
  int seconds = 0;     // 0-59 (60 in a leap second)
  int hundredths = 0;  // 0-99
};

// The local time of day at `when`, in the time zone of the TZ setting.
TimeOfDay TimeOfDayAt(const timespec& when);

// The local time of day now.
TimeOfDay CurrentTimeOfDay();

}  // namespace korvan::platform
