// Extra time for today only: grant.txt in the guard's state folder, which
// only root or an administrator may write, holds the day and its extra
// seconds as "2024-03-05*1800" CR LF. Another day's grant counts nothing,
// so extra time ends at the guard's midnight by itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "usage/system.h"

namespace daylimit {

// No more than a day either way, in one grant or in today's sum of them.
inline constexpr std::int32_t kMostGrantSeconds = 24 * 3600;

struct Grant {
  CalendarDate day;
  std::int32_t seconds = 0;
};

std::string FormatGrant(const Grant& grant);
// No value for a file that is not a grant.
std::optional<Grant> ParseGrant(const std::string& bytes);

}  // namespace daylimit
