/*
 * Turns a UTC instant into the zone's local date and time. GuardTimeAt picks the rules of the
 * year, InDaylightTime places the instant against that year's two switches, and the bias that
 * follows is taken from UTC. Nothing is kept between calls.
 */
#include "guard/time/zone_rules.h"

#include "guard/time/calendar.h"

namespace daylimit {

namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

// Rounds down, so that one second before 1970 falls on day -1 and not on day 0.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t DaysFromDate(std::int64_t year, int month, int day) {
  return DayNumber({static_cast<int>(year), month, day, 0});
}

int DaysInMonth(std::int64_t year, int month) {
  return static_cast<int>(DaysFromDate(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) -
                          DaysFromDate(year, month, 1));
}

// The switch in year as local seconds since 1970 (in the time it is told in).
std::int64_t SwitchSeconds(const ZoneSwitch& when, std::int64_t year) {
  const std::int64_t first = DaysFromDate(year, when.month, 1);
  const int first_weekday = DateOfDayNumber(first).weekday;
  // The second Sunday of March 2024: the 1st is a Friday (5), so 1 + 2 + 7 gives the 10th. Week 5
  // may overshoot: the last Sunday of April 2024 comes out as 35 and is stepped back to 28.
  int day = 1 + (when.weekday - first_weekday + 7) % 7 + (when.week - 1) * 7;
  while (day > DaysInMonth(year, when.month)) day -= 7;
  return (first + day - 1) * kSecondsPerDay + when.hour * 3600 + when.minute * 60 + when.second;
}

bool InDaylightTime(const ZoneRules& rules, std::int64_t utc_seconds) {
  if (rules.standard_date.month == 0 || rules.daylight_date.month == 0) return false;
  const std::int64_t standard_offset = -60LL * (rules.bias_minutes + rules.standard_bias_minutes);
  const std::int64_t daylight_offset = -60LL * (rules.bias_minutes + rules.daylight_bias_minutes);
  // The year is read in standard time, since whether daylight time holds is not known yet.
  const std::int64_t year = DateOfDayNumber(FloorDivide(utc_seconds + standard_offset, kSecondsPerDay)).year;
  // Each switch is told in the time it ends, so each takes a different offset: with biases 300, 0
  // and -60, a start at 02:00 is 07:00 UTC and an end at 02:00 is 06:00 UTC.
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
  // The elapsed time and the day's switch keep their defaults here; the caller fills them in.
  return {DateOfDayNumber(days), static_cast<std::int32_t>(local - days * kSecondsPerDay), utc_seconds};
}

const ZoneRules& RulesOfYear(const ZoneRulesByYear& zone, int year) {
  if (zone.years.empty()) return zone.standing;
  // Tested before the subtraction below, which would wrap to a huge index for an earlier year.
  if (year <= zone.first_year) return zone.years.front();
  const std::size_t index = static_cast<std::size_t>(year - zone.first_year);
  return index < zone.years.size() ? zone.years[index] : zone.years.back();
}

GuardTime GuardTimeAt(const ZoneRulesByYear& zone, std::int64_t utc_seconds) {
  // The year at Greenwich first; at the turn of the year the zone's local
  // year may be the one before or after, whose rules are then the ones.
  const int utc_year = DateOfDayNumber(FloorDivide(utc_seconds, kSecondsPerDay)).year;
  const GuardTime time = GuardTimeAt(RulesOfYear(zone, utc_year), utc_seconds);
  // At eight hours ahead, 20:00 UTC on 31 December is already 04:00 in the next year.
  if (time.date.year == utc_year) return time;
  return GuardTimeAt(RulesOfYear(zone, time.date.year), utc_seconds);
}

}  // namespace daylimit
