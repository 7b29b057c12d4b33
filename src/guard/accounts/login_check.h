// Whether a log-in of an account is refused, from the status the guard
// published for it. Refused only when the guard plainly says so now: its
// status reads whole, is the account's, fresh from a running guard, of the
// guard's today (its midnight not yet come), and has no time left. The day
// is the guard's, never one the caller's own zone or locale would give. Anything else lets the log-in through, so that a
// stopped guard, a missing or torn file, or a clock gone astray never locks
// anyone out; the guard itself ends a session that should not be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "usage/system.h"

namespace daylimit {

struct LoginVerdict {
  bool refused = false;
  std::string message;  // UTF-8, why and when again; with refused only
};

// status: the bytes of the account's published status, none when it could
// not be read; utc_now: seconds since 1970.
LoginVerdict CheckLogin(const std::optional<std::string>& status, const std::string& account, std::int64_t utc_now);

}  // namespace daylimit
