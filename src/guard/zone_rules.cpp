/*
 * Turns a count of UTC seconds into a zone's local date and second of the day, using integer
 * arithmetic on days since 1970. GuardTimeAt picks the rules of the year, asks InDaylightTime
 * which bias holds, and splits the shifted seconds into whole days and a remainder. The switch
 * instants are worked out afresh on each call, so nothing is kept between calls.
 */
#include "guard/zone_rules.h"

namespace daylimit {

namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

// Rounds down where C++ rounds toward zero: second -1 over 86400 gives day -1, which is
// 1969-12-31, not day 0.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromDate(std::int64_t year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  year -= month <= 2;
  const std::int64_t era = FloorDivide(year, 400);
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

CalendarDate DateFromDays(std::int64_t days_since_1970) {
  const std::int64_t days = days_since_1970 + 719468;
  const std::int64_t era = FloorDivide(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  // Takes the leap days out before dividing: day 1460, the leap day that closes the fourth year,
  // gives 1459 / 365 = 3, not 4.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  CalendarDate date;
  date.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  date.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2));
  // 1970-01-01 was a Thursday.
  date.weekday = static_cast<int>(days_since_1970 + 4 - FloorDivide(days_since_1970 + 4, 7) * 7);
  return date;
}

int DaysInMonth(std::int64_t year, int month) {
  return static_cast<int>(DaysFromDate(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) -
                          DaysFromDate(year, month, 1));
}

// The switch in year as local seconds since 1970 (in the time it is told in).
std::int64_t SwitchSeconds(const ZoneSwitch& when, std::int64_t year) {
  const std::int64_t first = DaysFromDate(year, when.month, 1);
  const int first_weekday = DateFromDays(first).weekday;
  // The first matching weekday, then whole weeks on; week 5 may overshoot the month and steps
  // back. For the last Sunday of October 2024, which begins on a Tuesday, 6 + 28 = 34 becomes 27.
  int day = 1 + (when.weekday - first_weekday + 7) % 7 + (when.week - 1) * 7;
  while (day > DaysInMonth(year, when.month)) day -= 7;
  return (first + day - 1) * kSecondsPerDay + when.hour * 3600 + when.minute * 60 + when.second;
}

bool InDaylightTime(const ZoneRules& rules, std::int64_t utc_seconds) {
  // Month 0 means the zone has no switches, and it must not reach the date arithmetic below.
  if (rules.standard_date.month == 0 || rules.daylight_date.month == 0) return false;
  const std::int64_t standard_offset = -60LL * (rules.bias_minutes + rules.standard_bias_minutes);
  const std::int64_t daylight_offset = -60LL * (rules.bias_minutes + rules.daylight_bias_minutes);
  const std::int64_t year = DateFromDays(FloorDivide(utc_seconds + standard_offset, kSecondsPerDay)).year;
  // Each switch is told in the time in force before it: with offsets of 3600 and 7200, a start at
  // 02:00 and an end at 03:00 both fall at 01:00 UTC.
  const std::int64_t starts = SwitchSeconds(rules.daylight_date, year) - standard_offset;
  const std::int64_t ends = SwitchSeconds(rules.standard_date, year) - daylight_offset;
  // South of the equator daylight saving spans the new year.
  return starts < ends ? starts <= utc_seconds && utc_seconds < ends : utc_seconds >= starts || utc_seconds < ends;
}

}  // namespace

GuardTime GuardTimeAt(const ZoneRules& rules, std::int64_t utc_seconds) {
  const std::int32_t bias = rules.bias_minutes + (InDaylightTime(rules, utc_seconds) ? rules.daylight_bias_minutes
                                                                                      : rules.standard_bias_minutes);
  const std::int64_t local = utc_seconds - 60LL * bias;
  const std::int64_t days = FloorDivide(local, kSecondsPerDay);
  return {DateFromDays(days), static_cast<std::int32_t>(local - days * kSecondsPerDay), utc_seconds};
}

const ZoneRules& RulesOfYear(const ZoneRulesByYear& zone, int year) {
  if (zone.years.empty()) return zone.standing;
  // Keeps the difference below from being negative when it is cast to an unsigned index. Years
  // before the table use its first entry, years after it the last.
  if (year <= zone.first_year) return zone.years.front();
  const std::size_t index = static_cast<std::size_t>(year - zone.first_year);
  return index < zone.years.size() ? zone.years[index] : zone.years.back();
}

GuardTime GuardTimeAt(const ZoneRulesByYear& zone, std::int64_t utc_seconds) {
  // The year at Greenwich first; at the turn of the year the zone's local
  // year may be the one before or after, whose rules are then the ones.
  const int utc_year = DateFromDays(FloorDivide(utc_seconds, kSecondsPerDay)).year;
  const GuardTime time = GuardTimeAt(RulesOfYear(zone, utc_year), utc_seconds);
  if (time.date.year == utc_year) return time;
  return GuardTimeAt(RulesOfYear(zone, time.date.year), utc_seconds);
}

}  // namespace daylimit
