#include "guard/time/zone_rules.h"
#include "guard/time/day_switch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>

namespace daylimit {
namespace {

// Zones as Windows' registry keeps them (Time Zones\<name>\TZI).
constexpr ZoneRules kChina{-480, 0, 0, {}, {}};                                       // China Standard Time
constexpr ZoneRules kUsEastern{300, 0, -60, {11, 1, 0, 2, 0, 0}, {3, 2, 0, 2, 0, 0}};  // Eastern Standard Time
constexpr ZoneRules kCentralEurope{-60, 0, -60, {10, 5, 0, 3, 0, 0}, {3, 5, 0, 2, 0, 0}};  // W. Europe Standard Time
constexpr ZoneRules kSydney{-600, 0, -60, {4, 1, 0, 3, 0, 0}, {10, 1, 0, 2, 0, 0}};  // AUS Eastern Standard Time
constexpr ZoneRules kIndia{-330, 0, 0, {}, {}};                                       // India Standard Time
constexpr ZoneRules kDateline{720, 0, 0, {}, {}};                                     // Dateline Standard Time
constexpr ZoneRules kLineIslands{-840, 0, 0, {}, {}};                                 // Line Islands Standard Time

struct Case {
  const char* utc;
  std::int64_t utc_seconds;
  const ZoneRules& rules;
  CalendarDate date;
  std::int32_t seconds_into_day;
};

// Around midnight, and on both sides of each daylight-saving switch.
const std::array kCases{
    Case{"2025-06-30 15:59:59", 1751299199, kChina, {2025, 6, 30, 1}, 86399},
    Case{"2025-06-30 16:00:00", 1751299200, kChina, {2025, 7, 1, 2}, 0},
    Case{"2025-07-04 03:59:59", 1751601599, kUsEastern, {2025, 7, 3, 4}, 86399},
    Case{"2025-07-04 04:00:00", 1751601600, kUsEastern, {2025, 7, 4, 5}, 0},
    Case{"2025-03-09 06:59:59", 1741503599, kUsEastern, {2025, 3, 9, 0}, 7199},    // 01:59:59 standard
    Case{"2025-03-09 07:00:00", 1741503600, kUsEastern, {2025, 3, 9, 0}, 10800},   // 03:00 daylight
    Case{"2025-11-02 05:59:59", 1762063199, kUsEastern, {2025, 11, 2, 0}, 7199},   // 01:59:59 daylight
    Case{"2025-11-02 06:00:00", 1762063200, kUsEastern, {2025, 11, 2, 0}, 3600},   // 01:00 standard again
    Case{"2025-03-30 00:59:59", 1743296399, kCentralEurope, {2025, 3, 30, 0}, 7199},
    Case{"2025-03-30 01:00:00", 1743296400, kCentralEurope, {2025, 3, 30, 0}, 10800},
    Case{"2025-10-26 00:59:59", 1761440399, kCentralEurope, {2025, 10, 26, 0}, 10799},
    Case{"2025-10-26 01:00:00", 1761440400, kCentralEurope, {2025, 10, 26, 0}, 7200},
    Case{"2024-12-31 23:00:00", 1735686000, kCentralEurope, {2025, 1, 1, 3}, 0},
    Case{"2025-01-01 12:59:59", 1735736399, kSydney, {2025, 1, 1, 3}, 86399},      // summer in January
    Case{"2025-01-01 13:00:00", 1735736400, kSydney, {2025, 1, 2, 4}, 0},
    Case{"2025-04-05 15:59:59", 1743868799, kSydney, {2025, 4, 6, 0}, 10799},
    Case{"2025-04-05 16:00:00", 1743868800, kSydney, {2025, 4, 6, 0}, 7200},
    Case{"2025-10-04 15:59:59", 1759593599, kSydney, {2025, 10, 5, 0}, 7199},
    Case{"2025-10-04 16:00:00", 1759593600, kSydney, {2025, 10, 5, 0}, 10800},
    Case{"2025-12-31 18:29:59", 1767205799, kIndia, {2025, 12, 31, 3}, 86399},
    Case{"2025-12-31 18:30:00", 1767205800, kIndia, {2026, 1, 1, 4}, 0},
    Case{"2025-01-01 11:59:59", 1735732799, kDateline, {2024, 12, 31, 2}, 86399},
    Case{"2025-01-01 12:00:00", 1735732800, kDateline, {2025, 1, 1, 3}, 0},
    Case{"2024-02-28 09:59:59", 1709114399, kLineIslands, {2024, 2, 28, 3}, 86399},
    Case{"2024-02-28 10:00:00", 1709114400, kLineIslands, {2024, 2, 29, 4}, 0},  // leap day
};

void ExpectTime(const Case& row, const GuardTime& time) {
  EXPECT_EQ(time.date.year, row.date.year);
  EXPECT_EQ(time.date.month, row.date.month);
  EXPECT_EQ(time.date.day, row.date.day);
  EXPECT_EQ(time.date.weekday, row.date.weekday);
  EXPECT_EQ(time.seconds_into_day, row.seconds_into_day);
}

TEST(ZoneRulesTest, LocalDateAndTimeOfDayFromUtc) {
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.utc);
    ExpectTime(row, GuardTimeAt(row.rules, row.utc_seconds));
  }
}

// Eastern Standard Time's Dynamic DST key: its switches moved in 2007.
const ZoneRulesByYear kUsEasternByYear{
    kUsEastern, 2006, {{300, 0, -60, {10, 5, 0, 2, 0, 0}, {4, 1, 0, 2, 0, 0}}, kUsEastern}};
// A zone that moved its offset at a new year, from UTC+13 to UTC+14.
const ZoneRulesByYear kMovedAtNewYear{kLineIslands, 2011, {{-780, 0, 0, {}, {}}, kLineIslands}};

TEST(ZoneRulesTest, AZoneWhoseRulesChangeByYearTakesEachYearsOwn) {
  struct YearCase {
    const char* utc;
    std::int64_t utc_seconds;
    const ZoneRulesByYear& zone;
    CalendarDate date;
    std::int32_t seconds_into_day;
  };
  const std::array cases{
      YearCase{"2006-03-12 07:00:00", 1142146800, kUsEasternByYear, {2006, 3, 12, 0}, 7200},  // 2007's would switch
      YearCase{"2006-04-02 06:59:59", 1143961199, kUsEasternByYear, {2006, 4, 2, 0}, 7199},
      YearCase{"2006-04-02 07:00:00", 1143961200, kUsEasternByYear, {2006, 4, 2, 0}, 10800},
      YearCase{"2006-10-29 05:59:59", 1162101599, kUsEasternByYear, {2006, 10, 29, 0}, 7199},
      YearCase{"2006-10-29 06:00:00", 1162101600, kUsEasternByYear, {2006, 10, 29, 0}, 3600},
      YearCase{"2007-03-11 07:00:00", 1173596400, kUsEasternByYear, {2007, 3, 11, 0}, 10800},
      YearCase{"2007-10-28 06:00:00", 1193551200, kUsEasternByYear, {2007, 10, 28, 0}, 7200},  // still daylight
      YearCase{"2005-04-03 07:00:00", 1112511600, kUsEasternByYear, {2005, 4, 3, 0}, 10800},   // the first's rules
      YearCase{"2030-03-10 07:00:00", 1899356400, kUsEasternByYear, {2030, 3, 10, 0}, 10800},  // the last's rules
      YearCase{"2011-12-31 12:00:00", 1325332800, kMovedAtNewYear, {2012, 1, 1, 0}, 7200},     // the local year's
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.utc);
    ExpectTime({row.utc, row.utc_seconds, kChina, row.date, row.seconds_into_day},
               GuardTimeAt(row.zone, row.utc_seconds));
  }
  // With no years listed, the standing rules hold for all.
  const Case& row = kCases[3];
  ExpectTime(row, GuardTimeAt(ZoneRulesByYear{row.rules, 0, {}}, row.utc_seconds));
}

TEST(ZoneRulesTest, TheProcesssOwnZoneChangesNothing) {
  // The rules are all GuardTimeAt reads; the process's zone, changed here as
  // a child would change the computer's, is not among them.
  static char zone[] = "TZ=EST5EDT";
  putenv(zone);
  tzset();
  const Case& row = kCases.back();
  SCOPED_TRACE(row.utc);
  ExpectTime(row, GuardTimeAt(row.rules, row.utc_seconds));
}

}  // namespace
}  // namespace daylimit

namespace daylimit {
namespace {

// Today's daylight-saving switch found from the zone's offsets: spring and
// autumn, before and after it, and a day without one.
TEST(DaySwitchTest, TodaysSwitchFromTheZonesOffsets) {
  constexpr std::int64_t kMidnight = 19800LL * 86400;  // a local midnight, by the clock
  struct Case {
    const char* name;
    std::int64_t before, after;  // the offsets, switching at kMidnight + 3600 UTC
    std::int64_t now_utc;
    DaySwitch expected;
  };
  const Case kCases[] = {
      {"spring, after", 3600, 7200, kMidnight + 3700, {7200, 3600, true}},
      {"spring, before", 3600, 7200, kMidnight - 1800, {7200, 3600, false}},
      {"autumn, after", 7200, 3600, kMidnight + 5000, {10800, -3600, true}},
      {"no switch", 3600, 3600, kMidnight + 5000, {0, 0, false}},
  };
  for (const auto& [name, before, after, now_utc, expected] : kCases) {
    SCOPED_TRACE(name);
    const auto offset_at = [&](std::int64_t utc) { return utc < kMidnight + 3600 ? before : after; };
    const auto seconds_into_day = static_cast<std::int32_t>(now_utc + offset_at(now_utc) - kMidnight);
    const DaySwitch found = SwitchOfDay(now_utc, seconds_into_day, offset_at);
    EXPECT_EQ(found.at, expected.at);
    EXPECT_EQ(found.shift, expected.shift);
    EXPECT_EQ(found.after, expected.after);
  }
}

// The next midnight in UTC is the instant the clock shows the next day's
// 00:00, on the days of 23 and 25 hours too, before and after the switch.
TEST(DaySwitchTest, TheNextMidnightIsWhenTheClockShowsTheNextDay) {
  constexpr std::int64_t kMidnight = 19800LL * 86400;  // a local midnight, by the clock
  struct Case {
    const char* name;
    std::int64_t before, after;  // the offsets, switching at kMidnight + 3600 UTC
    std::int64_t now_utc;
  };
  static constexpr Case kCases[] = {
      {"spring, before the switch", 3600, 7200, kMidnight - 1800},
      {"spring, after it", 3600, 7200, kMidnight + 3700},
      {"autumn, before the switch", 7200, 3600, kMidnight - 3600},
      {"autumn, after it", 7200, 3600, kMidnight + 5000},
      {"no switch, just after midnight", 3600, 3600, kMidnight - 3599},
      {"no switch, the day's last second", 3600, 3600, kMidnight + 86400 - 3601},
  };
  for (const auto& [name, before, after, now_utc] : kCases) {
    SCOPED_TRACE(name);
    const auto offset_at = [&](std::int64_t utc) { return utc < kMidnight + 3600 ? before : after; };
    const auto seconds_into_day = static_cast<std::int32_t>(now_utc + offset_at(now_utc) - kMidnight);
    const std::int64_t midnight =
        NextMidnightUtc(now_utc, seconds_into_day, SwitchOfDay(now_utc, seconds_into_day, offset_at));
    EXPECT_EQ(midnight + offset_at(midnight), kMidnight + 86400);
    EXPECT_LT(midnight - 1 + offset_at(midnight - 1), kMidnight + 86400);
  }
}

}  // namespace
}  // namespace daylimit
