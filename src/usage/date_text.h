// The date text that ties a record line to a day: the local date written
// with the user's short date pattern.
#pragma once

#include <string>

#include "usage/system.h"

namespace daylimit {

// Pattern used when the settings give none, and its separator.
inline constexpr const char* kDefaultShortDatePattern = "m/d/yy";
inline constexpr const char* kDefaultDateSeparator = "/";

// Renders date with the pattern's tokens, case-insensitive:
//   d, dd          day without / with a leading zero
//   ddd, dddd      short / long day name
//   m, mm          month without / with a leading zero
//   mmm, mmmm      short / long month name
//   y, yy          last two digits of the year;  yyy, yyyy...  the full year
//   /              the date separator
//   '...' "..."    text copied as it stands
// Every other byte is copied as it stands. An empty pattern renders with the
// default pattern; a separator that is not a single byte counts as "/".
std::string RenderDateText(const DateFormat& format, const CalendarDate& date);

// Today's date text from the system's local date and settings.
std::string TodayDateText(System& system);

}  // namespace daylimit
