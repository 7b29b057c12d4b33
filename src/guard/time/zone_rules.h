// The guard's day: the rules of the time zone an administrator chose, in
// the form Windows keeps them (a zone's TZI), applied to the system's UTC
// time. Nothing here asks the process's own zone, so a standard user who
// changes that zone moves nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "guard/time/guard_time.h"

namespace daylimit {

// A yearly switch: the week-th weekday of month at hour:minute:second local
// time. week is 1..5, where 5 means the last one in the month.
struct ZoneSwitch {
  int month = 0;    // 1..12; 0 when the zone has no daylight saving
  int week = 0;     // 1..5
  int weekday = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// UTC = local time + bias, all in minutes: China is -480, New York 300.
struct ZoneRules {
  std::int32_t bias_minutes = 0;
  std::int32_t standard_bias_minutes = 0;
  std::int32_t daylight_bias_minutes = 0;
  ZoneSwitch standard_date;  // daylight saving ends, told in daylight time
  ZoneSwitch daylight_date;  // daylight saving starts, told in standard time
};

// A zone whose rules change from year to year (Windows' Dynamic DST): the
// rules of each year from first_year on. A year before the first has the
// first one's rules, a year after the last the last one's, as Windows reads
// them; with no years listed, standing holds for every year.
struct ZoneRulesByYear {
  ZoneRules standing;
  int first_year = 0;
  std::vector<ZoneRules> years;  // first_year, first_year + 1, ...
};

const ZoneRules& RulesOfYear(const ZoneRulesByYear& zone, int year);

// The local date (with its weekday) and the seconds into that day at
// utc_seconds (seconds since 1970-01-01 00:00 UTC), daylight saving
// included in either hemisphere.
GuardTime GuardTimeAt(const ZoneRules& rules, std::int64_t utc_seconds);
// The same with the rules of the local year.
GuardTime GuardTimeAt(const ZoneRulesByYear& zone, std::int64_t utc_seconds);

}  // namespace daylimit
