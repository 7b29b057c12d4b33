// The guard's own moment: its date and time of day in its own zone, the UTC
// time, and a clock no one can set.
#pragma once

#include <cstdint>

#include "guard/time/day_switch.h"
#include "usage/system.h"

namespace daylimit {

// The local date and time of day in the guard's own time zone, which only
// an administrator can set: on Windows the zone stored at install time,
// applied to the system's UTC time; on Linux the system's zone.
struct GuardTime {
  CalendarDate date;
  std::int32_t seconds_into_day = 0;  // 0 .. 86399
  std::int64_t utc_seconds = 0;       // since 1970, for the status's age
  // Since the boot, time asleep included: a clock no one can set, against
  // which a step of the wall clock shows.
  std::int64_t elapsed_milliseconds = 0;
  // Today's daylight-saving switch, if it has one.
  DaySwitch day_switch;
};

}  // namespace daylimit
