// Extra time for today only: grant.txt in the guard's state folder, which
// only root or an administrator may write, holds the day and its extra
// seconds as "2024-03-05*1800" CR LF, and may go on with "until 21:30" CR
// LF: use allowed from now until then, in a gap between ranges too.
// Another day's grant counts nothing, so extra time and a later end are
// over at the guard's midnight by themselves.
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
  // Use allowed until this time of day (seconds into the day), whatever the
  // allowed hours say, for that day only; a second line "until HH:MM".
  std::optional<std::int32_t> until;
};

std::string FormatGrant(const Grant& grant);
// No value for a file that is not a grant, nor for one whose second line
// is not a whole "until HH:MM".
std::optional<Grant> ParseGrant(const std::string& bytes);


}  // namespace daylimit
