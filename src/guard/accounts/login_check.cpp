/*
 * Decides on a log-in from the published status text alone, passing a row of checks that each let
 * it through on doubt.
 */
#include "guard/accounts/login_check.h"

#include "guard/engine/warning_schedule.h"
#include "guard/files/guard_status.h"
#include "guard/time/calendar.h"

namespace daylimit {

LoginVerdict CheckLogin(const std::optional<std::string>& status, const std::string& account, std::int64_t utc_now,
                        const CalendarDate& today) {
  if (!status) return {};
  const std::optional<GuardStatus> parsed = ParseGuardStatus(*status);
  if (!parsed || parsed->account.empty() || parsed->account != account || !parsed->running) return {};
  const std::int64_t age = utc_now - parsed->updated;
  // A status from the future means a clock was moved, so it counts as stale.
  if (age < 0 || age > kStatusFreshSeconds) return {};
  if (!SameDay(parsed->date, today)) return {};
  // No value means no limit applies.
  if (!parsed->left || *parsed->left > 0) return {};
  return {true, RefusedText(parsed->end, parsed->again)};
}

}  // namespace daylimit
