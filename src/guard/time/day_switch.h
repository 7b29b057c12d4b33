// Today's daylight-saving switch, found from the zone's UTC offset at any
// instant, so that a range that ends "at 21:00" on a day of 23 or 25 hours
// ends when the clock shows 21:00.
#pragma once

#include <cstdint>
#include <functional>

namespace daylimit {

struct DaySwitch {
  std::int32_t at = 0;     // seconds into the day by the clock before it
  std::int32_t shift = 0;  // +3600 in spring, -3600 in autumn; 0: no switch today
  bool after = false;      // the switch is behind now
};

// now_utc and the clock's seconds into the day now; offset_at: the zone's
// UTC offset in seconds at a UTC instant.
DaySwitch SwitchOfDay(std::int64_t now_utc, std::int32_t seconds_into_day,
                      const std::function<std::int64_t(std::int64_t utc)>& offset_at);

// The UTC second of the next midnight by the clock, from now and the day's
// switch: 23 hours from the last midnight on the day the clocks go forward.
std::int64_t NextMidnightUtc(std::int64_t now_utc, std::int32_t seconds_into_day, const DaySwitch& today);

}  // namespace daylimit
