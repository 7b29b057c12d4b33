/*
 * Turns dates into ISO text and day numbers and back. ParseIsoDate sends its date through
 * DayNumber and DateOfDayNumber, so the two must stay exact inverses for real dates. The
 * arithmetic is in whole numbers and keeps no state.
 */
#include "guard/time/calendar.h"

#include <cstdio>

namespace daylimit {

// A year above 9999 prints five digits, which ParseIsoDate then refuses for its length.
std::string IsoDateText(const CalendarDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::optional<CalendarDate> ParseIsoDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = starts[i]; k < starts[i] + lengths[i]; ++k) {
      if (text[k] < '0' || text[k] > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (text[k] - '0');
    }
  }
  CalendarDate date{parts[0], parts[1], parts[2], 0};
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  // Round trip through the day number: rejects 2023-02-30 and sets the weekday.
  const CalendarDate checked = DateOfDayNumber(DayNumber(date));
  // 30 February 2023 comes back as 2 March, so the month differs.
  if (checked.month != date.month || checked.day != date.day) return std::nullopt;
  return checked;
}

// Howard Hinnant's days_from_civil and civil_from_days.
std::int64_t DayNumber(const CalendarDate& date) {
  // Years are counted from March, which puts the leap day at the very end; January and February
  // belong to the year before.
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (date.month + 9) % 12;
  // Days before the month: April has mp 1, and (153 + 2) / 5 is 31, the length of March.
  const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CalendarDate DateOfDayNumber(std::int64_t day) {
  const std::int64_t z = day + 719468;
  // Division truncates towards zero, so a negative z is moved down first to keep doe within 0 to
  // 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  // 1970-01-01 was a Thursday.
  const int weekday = static_cast<int>(((day % 7) + 7 + 4) % 7);
  return {y, m, d, weekday};
}

}  // namespace daylimit
