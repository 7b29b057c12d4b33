// history.txt in the guard's state folder: one line a day, newest first,
//   2024-03-05 4320 7200 600
// the date, the day's total, its limit ("-" for none) and its extra time,
// all in seconds. The guard writes it at every save, today's line with the
// figures so far and a day's line for good at its midnight, sealed and in
// place like its record (a copy first), so a power cut loses at most the
// last minute and a full volume nothing. It keeps about a year.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/system.h"

namespace daylimit {

inline constexpr std::int64_t kHistoryDays = 366;
inline constexpr std::size_t kHistorySize = 18 * 1024;

struct HistoryDay {
  CalendarDate date;
  std::int32_t total = 0;
  std::optional<std::int32_t> limit;
  std::int32_t extra = 0;
};

std::string FormatHistory(const std::vector<HistoryDay>& days);
// The days of a whole file, newest first; an empty file has none. No value
// for a torn one.
std::optional<std::vector<HistoryDay>> ParseHistory(const std::string& bytes);

// Puts day in its place among days (newest first), over an older line for
// the same date, and drops the days more than a year before the newest.
void RememberDay(std::vector<HistoryDay>& days, const HistoryDay& day);

}  // namespace daylimit
