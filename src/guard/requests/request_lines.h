// How the parent's verbs and page write a child's request in a line: the
// guard's clock of its asking, its amount as grant takes it, status's line
// for an open one, and the history's CSV column. No file, no clock here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guard/requests/time_request.h"

namespace daylimit {

// The guard's clock ("14:05") at a UTC second, from the UTC second of one
// of the guard's midnights: right for every day at the same offset from
// UTC as that midnight's (a request from the other side of a
// daylight-saving switch is told an hour off).
std::string RequestClock(std::int64_t utc_seconds, std::int64_t midnight_utc);

// "30m", "1h", "1h30m", as grant takes it; seconds past a whole minute
// round up.
std::string RequestAmountText(std::int32_t seconds);

// status's line under the table for an open request: "request 3: anna asks
// for 30 min (14:05): "words" — daylimit-guard requests answer 3 yes|no".
std::string OpenRequestWords(const TimeRequest& request, bool chinese, std::int64_t midnight_utc);

// The last column of the history's CSV: the day's requests among these (one
// limit's), oldest first, "14:05 30m yes 30m; 14:20 15m no". The child's
// words are never in it: a parent opens the file in a spreadsheet, which
// would take "=..." for a formula.
std::string RequestsCell(const std::vector<TimeRequest>& requests, const CalendarDate& day,
                         std::int64_t midnight_utc);

}  // namespace daylimit
