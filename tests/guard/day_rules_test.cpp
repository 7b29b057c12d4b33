/*
 * Checks table rows against AnswerAt, which names what ends the use of the computer first on a
 * given day and how many seconds remain until then. A row's rules text goes through ParseRulesFile
 * and its date through ParseIsoDate. The parsed rules, the moment, the use so far and the limit
 * from conf.dat then give one answer to compare with the row. The rows share a few rule texts and
 * two clock switches but no state, so their order does not matter. A second test pins down
 * WeekStart, which finds the Monday of a date's week.
 */
#include "guard/engine/day_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "guard/time/calendar.h"

namespace daylimit {
namespace {

// Times of day and durations in the table are both in seconds: 6 * H + 30 * M is 06:30, or 23400.
constexpr std::int32_t H = 3600;
constexpr std::int32_t M = 60;

// 2027-01-01 is a Friday; 2027-01-04 to 2027-01-10 is a school week.
const char* const kSchoolWeek =
    "limit mon,tue,thu,fri 1h30m\n"  // Wednesday takes conf.dat's limit
    "limit sat,sun 3h\n"
    "hours mon-fri 07:00-21:00\n"
    "hours thu 07:00-12:00 18:00-24:00\n"  // Friday begins at 07:00: ends at 24:00
    "hours sat 08:00-12:00 14:00-24:00\n"  // Sunday begins at 00:00: goes on
    "hours sun 00:00-01:00 09:00-21:00\n"
    "week 12h\n"
    "on 2027-01-01..2027-01-03 limit 4h\n"  // a holiday over a weekend
    "on 2027-01-01..2027-01-03 hours 08:00-23:00\n"
    "on 2027-01-05 limit 0\n";

// Sunday 2027-03-28 the clock goes from 02:00 to 03:00 (a day of 23 hours),
// Sunday 2027-10-31 from 03:00 back to 02:00 (25 hours); Monday is a school day.
const char* const kWholeSunday = "hours sun 00:00-24:00\nhours mon 07:00-21:00\n";
// The end at 05:00 lies behind both switches, so from 01:00 the four hours on the clock last three
// in spring and five in autumn.
const char* const kSundayNight = "hours sun 01:00-05:00\n";
// 02:30 does not exist on the spring day and comes twice on the autumn day.
const char* const kSundayShortNight = "hours sun 01:00-02:30\n";
// The end at 04:00 lies after the repeated hour, so the two passes through 02:10 differ by exactly
// one hour: 2h50m left in the first, 1h50m in the second.
const char* const kSundayEarly = "hours sun 01:00-04:00\n";
// First the time of day at which the clock changes, as the old time shows it, then the seconds it
// jumps: forward here, back in autumn.
constexpr ClockSwitch kSpring{2 * H, H};
constexpr ClockSwitch kAutumn{3 * H, -H};

// Two hours matches no limit in kSchoolWeek, so an answer shows whether conf.dat or a rule
// supplied the limit: 2h on Wednesday, but 1h30m on Monday.
constexpr std::optional<std::int32_t> kConf = 2 * H;
constexpr std::optional<std::int32_t> kNoConf = std::nullopt;

struct Case {
  const char* what;
  const char* rules;
  const char* date;
  std::int32_t clock;
  ClockSwitch clock_switch;
  // Tells the two passes through autumn's repeated hour apart, since the clock reads the same in
  // both.
  bool after_switch;
  // In order: seconds used today, seconds used this week, extra seconds granted, and a time of day
  // until which use is granted. Extra time raises both budgets: with 11h30m of the 12h week used
  // and one hour extra, 90 minutes remain.
  DayUse use;
  std::optional<std::int32_t> conf_limit;
  DayEnd end;
  // Empty when nothing ends the use; 0 when a budget is spent or the moment lies outside the
  // hours.
  std::optional<std::int64_t> seconds_left;
  std::int32_t ends_at;                       // with kRangeEnd
  // Stays empty when no range follows on the same day, as on Monday at 21:00.
  std::optional<std::int32_t> next_range_at;  // with kOutsideHours
};

// The nearest end wins. On Monday at 20:00 the range has 1h left and the unused limit 1h30m, so
// the range ends first; after an hour of use the limit has 30 minutes left and comes first. In a
// tie the day's limit is named. On Saturday at 23:00 midnight is no end, because Sunday's hours
// begin at 00:00, and the answer is the 3h limit.
const std::array kCases{
    Case{"Monday: the day's limit", kSchoolWeek, "2027-01-04", 10 * H, {}, false, {}, kConf,
         DayEnd::kDayLimit, 90 * M, 0, {}},
    Case{"Monday evening: the range's end first", kSchoolWeek, "2027-01-04", 20 * H, {}, false, {}, kConf,
         DayEnd::kRangeEnd, H, 21 * H, {}},
    Case{"Monday evening, an hour used: the limit first", kSchoolWeek, "2027-01-04", 20 * H, {}, false, {H, H, 0, {}},
         kConf, DayEnd::kDayLimit, 30 * M, 0, {}},
    Case{"Monday, over the limit: nothing left", kSchoolWeek, "2027-01-04", 10 * H, {}, false, {2 * H, 2 * H, 0, {}},
         kConf, DayEnd::kDayLimit, 0, 0, {}},
    Case{"Monday before school: outside", kSchoolWeek, "2027-01-04", 6 * H + 30 * M, {}, false, {}, kConf,
         DayEnd::kOutsideHours, 0, 0, 7 * H},
    Case{"Monday at 21:00, the end not included", kSchoolWeek, "2027-01-04", 21 * H, {}, false, {}, kConf,
         DayEnd::kOutsideHours, 0, 0, {}},
    Case{"Monday, until 21:30 granted at 21:10", kSchoolWeek, "2027-01-04", 21 * H + 10 * M, {}, false,
         {0, 0, 0, 21 * H + 30 * M}, kConf, DayEnd::kRangeEnd, 20 * M, 21 * H + 30 * M, {}},
    Case{"Tuesday, an on rule of 0: no use", kSchoolWeek, "2027-01-05", 10 * H, {}, false, {}, kConf,
         DayEnd::kDayLimit, 0, 0, {}},
    Case{"Wednesday: conf.dat's limit", kSchoolWeek, "2027-01-06", 10 * H, {}, false, {}, kConf,
         DayEnd::kDayLimit, 2 * H, 0, {}},
    Case{"Wednesday, no limit in conf.dat: the range", kSchoolWeek, "2027-01-06", 10 * H, {}, false, {}, kNoConf,
         DayEnd::kRangeEnd, 11 * H, 21 * H, {}},
    Case{"Wednesday, no limit in conf.dat, 3h this week: the week", kSchoolWeek, "2027-01-06", 10 * H, {}, false,
         {0, 3 * H, 0, {}}, kNoConf, DayEnd::kWeekBudget, 9 * H, 0, {}},
    Case{"Thursday noon: between two ranges", kSchoolWeek, "2027-01-07", 12 * H + 30 * M, {}, false, {}, kConf,
         DayEnd::kOutsideHours, 0, 0, 18 * H},
    Case{"Thursday night: a range that ends at 24:00", kSchoolWeek, "2027-01-07", 23 * H, {}, false, {}, kConf,
         DayEnd::kRangeEnd, H, 24 * H, {}},
    Case{"Friday: the week runs out mid-day", kSchoolWeek, "2027-01-08", 10 * H, {}, false,
         {0, 11 * H + 30 * M, 0, {}}, kConf, DayEnd::kWeekBudget, 30 * M, 0, {}},
    Case{"Friday: the week spent", kSchoolWeek, "2027-01-08", 10 * H, {}, false, {20 * M, 12 * H, 0, {}}, kConf,
         DayEnd::kWeekBudget, 0, 0, {}},
    Case{"Friday: extra time lifts the week too", kSchoolWeek, "2027-01-08", 10 * H, {}, false,
         {0, 11 * H + 30 * M, H, {}}, kConf, DayEnd::kWeekBudget, 90 * M, 0, {}},
    Case{"Friday: extra time lifts the day", kSchoolWeek, "2027-01-08", 10 * H, {}, false, {H, H, H, {}}, kConf,
         DayEnd::kDayLimit, 90 * M, 0, {}},
    Case{"Saturday night: 24:00 goes on into Sunday", kSchoolWeek, "2027-01-09", 23 * H, {}, false, {}, kConf,
         DayEnd::kDayLimit, 3 * H, 0, {}},
    Case{"Sunday just after midnight", kSchoolWeek, "2027-01-10", 30 * M, {}, false, {}, kConf, DayEnd::kRangeEnd,
         30 * M, H, {}},
    Case{"holiday Friday: its own hours", kSchoolWeek, "2027-01-01", 7 * H + 30 * M, {}, false, {}, kConf,
         DayEnd::kOutsideHours, 0, 0, 8 * H},
    Case{"holiday Saturday: inside its one range", kSchoolWeek, "2027-01-02", 12 * H + 30 * M, {}, false,
         {3 * H + 30 * M, 3 * H + 30 * M, 0, {}}, kConf, DayEnd::kDayLimit, 30 * M, 0, {}},
    Case{"holiday Sunday: ends at 23:00, not 21:00", kSchoolWeek, "2027-01-03", 22 * H + 30 * M, {}, false, {},
         kConf, DayEnd::kRangeEnd, 30 * M, 23 * H, {}},
    Case{"holiday Sunday: a tie goes to the day's limit", kSchoolWeek, "2027-01-03", 22 * H, {}, false,
         {3 * H, 3 * H, 0, {}}, kConf, DayEnd::kDayLimit, H, 0, {}},
    Case{"no rules, no limit: nothing ends", "", "2027-01-04", 10 * H, {}, false, {}, kNoConf, DayEnd::kNone, {}, 0,
         {}},
    Case{"no rules: conf.dat's limit", "", "2027-01-04", 10 * H, {}, false, {H, H, 0, {}}, kConf, DayEnd::kDayLimit,
         H, 0, {}},
    Case{"23-hour day, from midnight to 24:00", kWholeSunday, "2027-03-28", 0, kSpring, false, {}, kNoConf,
         DayEnd::kRangeEnd, 23 * H, 24 * H, {}},
    Case{"25-hour day, from midnight to 24:00", kWholeSunday, "2027-10-31", 0, kAutumn, false, {}, kNoConf,
         DayEnd::kRangeEnd, 25 * H, 24 * H, {}},
    Case{"spring, before the switch", kSundayNight, "2027-03-28", H, kSpring, false, {}, kNoConf, DayEnd::kRangeEnd,
         3 * H, 5 * H, {}},
    Case{"spring, after the switch", kSundayNight, "2027-03-28", 3 * H + 30 * M, kSpring, true, {}, kNoConf,
         DayEnd::kRangeEnd, 90 * M, 5 * H, {}},
    Case{"spring, an end in the skipped hour comes at the switch", kSundayShortNight, "2027-03-28", H, kSpring, false,
         {}, kNoConf, DayEnd::kRangeEnd, H, 2 * H + 30 * M, {}},
    Case{"autumn, before the switch", kSundayNight, "2027-10-31", H, kAutumn, false, {}, kNoConf, DayEnd::kRangeEnd,
         5 * H, 5 * H, {}},
    Case{"autumn, the repeated hour's first pass", kSundayEarly, "2027-10-31", 2 * H + 10 * M, kAutumn, false, {},
         kNoConf, DayEnd::kRangeEnd, 2 * H + 50 * M, 4 * H, {}},
    Case{"autumn, the repeated hour's second pass", kSundayEarly, "2027-10-31", 2 * H + 10 * M, kAutumn, true, {},
         kNoConf, DayEnd::kRangeEnd, H + 50 * M, 4 * H, {}},
    Case{"autumn, an end in the repeated hour, second pass", kSundayShortNight, "2027-10-31", 2 * H + 10 * M, kAutumn,
         true, {}, kNoConf, DayEnd::kRangeEnd, 20 * M, 2 * H + 30 * M, {}},
};

TEST(DayRulesTest, TheFirstEndAndTheSecondsUntilIt) {
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.what);
    const RulesParse parse = ParseRulesFile(row.rules);
    // A failed ASSERT leaves the whole test, so later rows do not run; going on would read an
    // empty optional.
    ASSERT_TRUE(parse.rules.has_value());
    const std::optional<CalendarDate> date = ParseIsoDate(row.date);
    ASSERT_TRUE(date.has_value());
    const DayMoment moment{*date, row.clock, row.clock_switch, row.after_switch};
    const DayAnswer answer = AnswerAt(parse.rules->computer, moment, row.use, row.conf_limit);
    // Cast to int so that a mismatch is printed as plain numbers.
    EXPECT_EQ(static_cast<int>(answer.end), static_cast<int>(row.end));
    // Compares optionals, so an empty answer and 0 seconds are different results.
    EXPECT_EQ(answer.seconds_left, row.seconds_left);
    // Rows with another end carry a placeholder 0 in ends_at, which is not compared.
    if (row.end == DayEnd::kRangeEnd) {
      EXPECT_EQ(answer.ends_at, row.ends_at);
    }
    // Checked for every row, so limit and range answers must also leave it empty.
    EXPECT_EQ(answer.next_range_at, row.next_range_at);
  }
}

TEST(DayRulesTest, TheWeekBeginsOnMonday) {
  struct Row {
    const char* date;
    const char* monday;
  };
  // A Monday is its own week's start, and a Sunday belongs to the Monday six days before. The last
  // two rows step back over a new year and over 29 February.
  for (const Row& row : {Row{"2027-01-04", "2027-01-04"}, Row{"2027-01-10", "2027-01-04"},
                         Row{"2027-01-01", "2026-12-28"}, Row{"2024-03-03", "2024-02-26"}}) {
    SCOPED_TRACE(row.date);
    EXPECT_EQ(IsoDateText(WeekStart(*ParseIsoDate(row.date))), row.monday);
  }
}

}  // namespace
}  // namespace daylimit
