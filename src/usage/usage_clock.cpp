/*
 * Derives today's total from the uptime counter and the carried seconds, then turns it into
 * display text, a saved record or a shutdown request. SaveTotal writes the stored TotalSeconds
 * without recounting, so CountToday has to run first.
 */
#include "usage/usage_clock.h"

#include "usage/integer_text.h"

namespace daylimit {

std::int32_t TodayTotalSeconds(std::uint32_t uptime_milliseconds, std::int32_t carried_seconds) {
  // Unsigned addition wraps where signed overflow would be undefined, and a negative carry still
  // subtracts: 5000 ms with -2 gives 3.
  const std::uint32_t sum = uptime_milliseconds / 1000u + static_cast<std::uint32_t>(carried_seconds);
  return static_cast<std::int32_t>(sum);
}

std::string StatusText(std::int32_t total_seconds) {
  // For 3725 this gives 1 hour and a rest of 125, shown as 2 minutes and 5 seconds.
  const std::int32_t hours = total_seconds / 3600;
  const std::int32_t rest = total_seconds % 3600;
  return "今天电脑已经运行时间：" + IntegerText(hours) + "小时" + IntegerText(rest / 60) + "分" +
         IntegerText(rest % 60) + "秒";
}

void CountToday(UsageState& state, System& system) {
  state.TotalSeconds = TodayTotalSeconds(system.UptimeMilliseconds(), state.CarriedSeconds);
}

void SaveTotal(UsageState& state, System& system) { WriteRecord(state, system, state.TotalSeconds); }

void RequestShutdown(System& system, void* owner_window) { system.RequestShutdown(owner_window, kShutdownWarning); }

}  // namespace daylimit
