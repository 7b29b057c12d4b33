// The guard's days as plain values: the ISO date text its own files hold
// (grant.txt, history.txt, the status), whatever the user's date settings,
// and a day number to count a year of history by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "usage/system.h"

namespace daylimit {

// "2024-03-05".
std::string IsoDateText(const CalendarDate& date);
// A date written by IsoDateText; no value for anything else.
std::optional<CalendarDate> ParseIsoDate(const std::string& text);
// The one answer to "is it the same day?".
inline bool SameDay(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}
// Days since 1970-01-01 (proleptic Gregorian), and back.
std::int64_t DayNumber(const CalendarDate& date);
CalendarDate DateOfDayNumber(std::int64_t day);

}  // namespace daylimit
