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
  bool after_switch;
  DayUse use;
  std::optional<std::int32_t> conf_limit;
  DayEnd end;
  std::optional<std::int64_t> seconds_left;
  std::int32_t ends_at;                       // with kRangeEnd
  std::optional<std::int32_t> next_range_at;  // with kOutsideHours
  bool tomorrow = false;                      // the end comes after midnight
};

// Friday 2027-01-08 runs into Saturday's first range; a Saturday with no
// limit before a Sunday of none; a limit every day, and one on Mondays only.
const char* const kIntoSaturday = "hours fri 20:00-24:00\nhours sat 00:00-00:10 09:00-12:00\n";
const char* const kNoneOnSunday = "limit sat none\nlimit sun 0\n";
const char* const kHourADay = "limit all 1h\n";
const char* const kMondaysOnly = "limit mon 1h\n";
const char* const kWeekOnly = "week 10h\n";
const char* const kRepeatedHour = "hours all 02:30-05:00\n";
const char* const kAcrossTheSkip = "hours sun 01:00-02:00 03:00-05:00\n";
const char* const kInTheSkip = "hours sun 02:30-05:00\n";
const char* const kTwoRanges = "hours all 08:00-12:00 14:00-22:00\n";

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
    Case{"Saturday night: 24:00 goes on into Sunday, to its 01:00", kSchoolWeek, "2027-01-09", 23 * H, {}, false, {},
         kConf, DayEnd::kRangeEnd, 2 * H, H, {}, true},
    Case{"past midnight: tomorrow's first range's end", kIntoSaturday, "2027-01-08", 23 * H + 55 * M, {}, false, {},
         kNoConf, DayEnd::kRangeEnd, 15 * M, 10 * M, {}, true},
    Case{"past midnight: tomorrow's limit of 0", kNoneOnSunday, "2027-01-09", 23 * H + 55 * M, {}, false, {}, kNoConf,
         DayEnd::kDayLimit, 5 * M, 0, {}, true},
    Case{"past midnight: tomorrow's week, without today's extra time", kWeekOnly, "2027-01-09", 23 * H + 30 * M, {},
         false, {0, 9 * H + 50 * M, H, {}}, kNoConf, DayEnd::kWeekBudget, 30 * M, 0, {}, true},
    Case{"past midnight: Monday's week starts afresh", kWeekOnly, "2027-01-10", 23 * H + 55 * M, {}, false,
         {0, 9 * H + 50 * M, 0, {}}, kNoConf, DayEnd::kWeekBudget, 5 * M + 10 * H, 0, {}, true},
    Case{"the cut at the day's end: tomorrow's hour", kHourADay, "2027-01-04", 23 * H + 50 * M, {}, false,
         {40 * M, 40 * M, 0, {}}, kNoConf, DayEnd::kDayLimit, 10 * M + H, 0, {}, true},
    Case{"the cut at the day's end: nothing ends tomorrow", kMondaysOnly, "2027-01-04", 23 * H + 50 * M, {}, false,
         {40 * M, 40 * M, 0, {}}, kNoConf, DayEnd::kNone, {}, 0, {}},
    Case{"the cut at the day's end: the limit met at midnight is not an end", kHourADay, "2027-01-04",
         23 * H + 50 * M, {}, false, {50 * M, 50 * M, 0, {}}, kNoConf, DayEnd::kDayLimit, 10 * M + H, 0, {}, true},
    Case{"before the cut: today's limit first", kHourADay, "2027-01-04", 23 * H + 50 * M, {}, false,
         {55 * M, 55 * M, 0, {}}, kNoConf, DayEnd::kDayLimit, 5 * M, 0, {}},
    Case{"until in a gap: from now until then", kTwoRanges, "2027-01-04", 12 * H + 30 * M, {}, false,
         {0, 0, 0, 13 * H + 30 * M}, kNoConf, DayEnd::kRangeEnd, H, 13 * H + 30 * M, {}},
    Case{"until in a gap, into the next range: it goes on", kTwoRanges, "2027-01-04", 12 * H + 30 * M, {}, false,
         {0, 0, 0, 15 * H}, kNoConf, DayEnd::kRangeEnd, 9 * H + 30 * M, 22 * H, {}},
    Case{"until before the range's end: the range's end", kTwoRanges, "2027-01-04", 15 * H, {}, false,
         {0, 0, 0, 20 * H + 30 * M}, kNoConf, DayEnd::kRangeEnd, 7 * H, 22 * H, {}},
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
    Case{"autumn, a range from the repeated hour ends at the switch", kRepeatedHour, "2027-10-31", 2 * H + 55 * M,
         kAutumn, false, {}, kNoConf, DayEnd::kRangeEnd, 5 * M, 3 * H, {}},
    Case{"autumn, back before the range: outside until its second pass", kRepeatedHour, "2027-10-31", 2 * H + 10 * M,
         kAutumn, true, {}, kNoConf, DayEnd::kOutsideHours, 0, 0, 2 * H + 30 * M},
    Case{"autumn, the range's second pass", kRepeatedHour, "2027-10-31", 2 * H + 40 * M, kAutumn, true, {}, kNoConf,
         DayEnd::kRangeEnd, 2 * H + 20 * M, 5 * H, {}},
    Case{"spring, a range that begins in the skipped hour begins at 03:00", kInTheSkip, "2027-03-28", H + 30 * M,
         kSpring, false, {}, kNoConf, DayEnd::kOutsideHours, 0, 0, 3 * H},
    Case{"spring, ranges that meet across the skipped hour are one", kAcrossTheSkip, "2027-03-28", H + 30 * M,
         kSpring, false, {}, kNoConf, DayEnd::kRangeEnd, 2 * H + 30 * M, 5 * H, {}},
    Case{"autumn, an end in the repeated hour, second pass", kSundayShortNight, "2027-10-31", 2 * H + 10 * M, kAutumn,
         true, {}, kNoConf, DayEnd::kRangeEnd, 20 * M, 2 * H + 30 * M, {}},
};

TEST(DayRulesTest, TheFirstEndAndTheSecondsUntilIt) {
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.what);
    const RulesParse parse = ParseRulesFile(row.rules);
    ASSERT_TRUE(parse.rules.has_value());
    const std::optional<CalendarDate> date = ParseIsoDate(row.date);
    ASSERT_TRUE(date.has_value());
    const DayMoment moment{*date, row.clock, row.clock_switch, row.after_switch};
    const DayAnswer answer = AnswerAt(parse.rules->computer, moment, row.use, row.conf_limit);
    EXPECT_EQ(static_cast<int>(answer.end), static_cast<int>(row.end));
    EXPECT_EQ(answer.seconds_left, row.seconds_left);
    if (row.end == DayEnd::kRangeEnd) {
      EXPECT_EQ(answer.ends_at, row.ends_at);
    }
    EXPECT_EQ(answer.next_range_at, row.next_range_at);
    EXPECT_EQ(answer.tomorrow, row.tomorrow);
  }
}

// What the request at each end says: the words of its warnings, and for the
// end of a range its clock time, also once the clock is past it.
TEST(DayRulesTest, EachEndsRequestSaysWhichEndItIs) {
  struct Row {
    const char* what;
    DayAnswer answer;
    bool account;
    const char* text;
  };
  const Row kRows[] = {
      {"the day's limit, as ever", {DayEnd::kDayLimit, 0, 0, {}, {}, false}, false,
       "今天的时间已经用完！请保存文件，一分钟后关机。要更多时间：daylimit-guard ask"},
      {"an account's limit, as ever", {DayEnd::kDayLimit, 0, 0, {}, {}, false}, true,
       "今天的时间已经用完！请保存文件，一分钟后注销。要更多时间：daylimit-guard ask"},
      {"the week", {DayEnd::kWeekBudget, 0, 0, {}, {}, false}, false, "本周的时间已经用完！请保存文件，一分钟后关机。要更多时间：daylimit-guard ask"},
      {"a range's end", {DayEnd::kRangeEnd, 0, 21 * H, {}, {}, false}, false,
       "已经到 21:00 了，之后不能用电脑！请保存文件，一分钟后关机。要更多时间：daylimit-guard ask"},
      {"just past a range's end", {DayEnd::kOutsideHours, 0, 0, {}, 21 * H, false}, true,
       "已经到 21:00 了，之后不能用电脑！请保存文件，一分钟后注销。要更多时间：daylimit-guard ask"},
      {"before the day's first range", {DayEnd::kOutsideHours, 0, 0, 7 * H, {}, false}, false,
       "现在不是允许用电脑的时间！请保存文件，一分钟后关机。要更多时间：daylimit-guard ask"},
  };
  for (const auto& [what, answer, account, text] : kRows) {
    SCOPED_TRACE(what);
    EXPECT_EQ(EndTextOf(answer, account), text);
  }
}

TEST(DayRulesTest, OutsideNamesTheRangeThatEndedLast) {
  const RulesParse parse = ParseRulesFile(kTwoRanges);
  ASSERT_TRUE(parse.rules.has_value());
  const DayAnswer answer =
      AnswerAt(parse.rules->computer, {*ParseIsoDate("2027-01-04"), 12 * H, {}, false}, {}, kNoConf);
  EXPECT_EQ(static_cast<int>(answer.end), static_cast<int>(DayEnd::kOutsideHours));
  EXPECT_EQ(answer.ended_at, 12 * H);
  EXPECT_EQ(answer.next_range_at, 14 * H);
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
