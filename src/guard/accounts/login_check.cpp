#include "guard/accounts/login_check.h"

#include "guard/engine/warning_schedule.h"
#include "guard/files/guard_status.h"

namespace daylimit {

LoginVerdict CheckLogin(const std::optional<std::string>& status, const std::string& account, std::int64_t utc_now) {
  if (!status) return {};
  const std::optional<GuardStatus> parsed = ParseGuardStatus(*status);
  if (!parsed || parsed->account.empty() || parsed->account != account || !parsed->running) return {};
  const std::int64_t age = utc_now - parsed->updated;
  if (age < 0 || age > kStatusFreshSeconds) return {};
  // The status's day ends at the guard's midnight; one that does not say
  // when is of no day the check can tell.
  if (!parsed->midnight || utc_now >= *parsed->midnight) return {};
  if (!parsed->left || *parsed->left > 0) return {};
  return {true, RefusedText(parsed->end, parsed->again)};
}

}  // namespace daylimit
