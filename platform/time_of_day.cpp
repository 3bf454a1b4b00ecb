#include "platform/time_of_day.h"

namespace korvan::platform {

TimeOfDay TimeOfDayAt(const timespec& when) {
  tzset();  // follow a TZ that changed since the last call
  tm local;
  time_t seconds = when.tv_sec;
  localtime_r(&seconds, &local);
  TimeOfDay t;
  t.hours = local.tm_hour;
  t.minutes = local.tm_min;
  t.seconds = local.tm_sec;
  t.hundredths = static_cast<int>(when.tv_nsec / 10000000);
  return t;
}

TimeOfDay CurrentTimeOfDay() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return TimeOfDayAt(now);
}

}  // namespace korvan::platform
