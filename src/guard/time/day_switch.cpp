#include "guard/time/day_switch.h"

namespace daylimit {

DaySwitch SwitchOfDay(std::int64_t now_utc, std::int32_t seconds_into_day,
                      const std::function<std::int64_t(std::int64_t utc)>& offset_at) {
  constexpr std::int64_t kDay = 86400;
  const std::int64_t offset_now = offset_at(now_utc);
  const std::int64_t midnight = now_utc + offset_now - seconds_into_day;  // by the clock
  // The day's first and last instants in UTC, each by the offset it has.
  const std::int64_t first = midnight - offset_at(midnight - offset_now);
  const std::int64_t offset_first = offset_at(first);
  const std::int64_t next_midnight = midnight + kDay;
  const std::int64_t last = next_midnight - offset_at(next_midnight - offset_now) - 1;
  const std::int64_t offset_last = offset_at(last);
  DaySwitch found;
  if (offset_first == offset_last || last <= first) return found;
  // The first instant with the day's last offset.
  std::int64_t low = first;
  std::int64_t high = last;
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (offset_at(middle) == offset_last) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  found.at = static_cast<std::int32_t>(low + offset_first - midnight);
  found.shift = static_cast<std::int32_t>(offset_last - offset_first);
  found.after = now_utc >= low;
  return found;
}

std::int64_t NextMidnightUtc(std::int64_t now_utc, std::int32_t seconds_into_day, const DaySwitch& today) {
  const std::int64_t by_the_clock = 86400 - std::int64_t{seconds_into_day};
  return now_utc + by_the_clock - (today.after ? 0 : today.shift);
}

}  // namespace daylimit
