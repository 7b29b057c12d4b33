// The rules' answer for a moment: how long the computer may still be used,
// and which end comes first. The day ends at the first of its limit (with
// today's extra time), the week's budget (Monday to Sunday, with today's
// extra time too, so that a parent's grant is felt whichever budget is
// spent), and the end of the allowed range the clock is in. Outside every
// allowed range nothing is left. A pure rule over values: the caller
// counts the use and reads the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "guard/files/rules_file.h"
#include "usage/system.h"

namespace daylimit {

// A day's daylight-saving switch: when the clock reaches `at` (seconds
// into the day by the clock before the switch) it moves by `shift` seconds,
// 3600 forward in spring (a day of 23 hours) or -3600 back in autumn (25
// hours). No shift: the day has no switch. Ranges are read by the clock, so
// a range's end in the skipped hour comes at the switch, and in an autumn
// day's repeated hour the clock's next showing of it counts.
struct ClockSwitch {
  std::int32_t at = 0;
  std::int32_t shift = 0;
};

struct DayMoment {
  CalendarDate date;                  // the guard's local date, with its weekday
  std::int32_t seconds_into_day = 0;  // by the clock, 0 .. 86399
  ClockSwitch clock_switch;           // today's, if any
  bool after_switch = false;          // today's switch is behind (the UTC offset is the day's last one)
};

struct DayUse {
  std::int32_t today = 0;      // seconds used today
  std::int32_t this_week = 0;  // seconds used since Monday began, today's included
  std::int32_t extra = 0;      // today's extra time; below 0 takes time back
  // A parent's "until HH:MM" for today: use is allowed from now until then,
  // on top of the allowed ranges. It only ever adds.
  std::optional<std::int32_t> until;
};

// What one date's rules are: its `on` rule, else its weekday's, else the
// default (conf.dat's limit; any hour).
struct DayPlan {
  std::optional<std::int32_t> limit;  // none: no daily limit
  AllowedHours hours;                 // touching ranges joined; empty: no use
};

// conf_limit is conf.dat's limit in seconds, none for no limit.
DayPlan PlanOf(const Rules& rules, const CalendarDate& date, std::optional<std::int32_t> conf_limit);

enum class DayEnd {
  kNone,          // nothing ends today or tomorrow: no limit, no budget, allowed until midnight and on
  kDayLimit,      // the day's time
  kWeekBudget,    // the week's time
  kRangeEnd,      // the end of the allowed range the clock is in
  kOutsideHours,  // no allowed range holds the clock now
};

struct DayAnswer {
  DayEnd end = DayEnd::kNone;
  // Real seconds until the end, daylight saving counted; 0 once reached.
  // None with DayEnd::kNone.
  std::optional<std::int64_t> seconds_left;
  // kRangeEnd: the range's end by the clock (kDaySeconds for 24:00).
  std::int32_t ends_at = 0;
  // kOutsideHours: when the next range begins today by the clock; none
  // when none is left today.
  std::optional<std::int32_t> next_range_at;
  // kOutsideHours: the clock's end of the range that ended last today, if
  // one did: the end the request at it is of.
  std::optional<std::int32_t> ended_at;
  // The end comes after midnight, by tomorrow's rules; ends_at is then by
  // tomorrow's clock.
  bool tomorrow = false;
};

// Where the end falls on a tie: the day's limit, then the week's budget,
// then the range. A range that runs to 24:00 and goes on at tomorrow's
// 00:00 does not end today: use goes on into tomorrow, which starts afresh,
// so today's limit and budget stop counting at midnight and the end is
// tomorrow's first (its limit, the week's, its first range's end). Past
// tomorrow nothing is looked at: DayEnd::kNone.
DayAnswer AnswerAt(const Rules& rules, const DayMoment& moment, const DayUse& use,
                   std::optional<std::int32_t> conf_limit);

// Real seconds from the moment until its day's midnight, the day's switch
// counted.
std::int64_t SecondsToMidnight(const DayMoment& moment);

// The status's and the notice's name of the end that comes first
// (kEndLimit...); empty for DayEnd::kNone.
std::string EndName(const DayAnswer& answer);

// The clock time the end is named by: a range's end, or outside the one
// that ended last ("21:00"); empty for any other end.
std::string EndsAtText(const DayAnswer& answer);
// What the end's warned request says (EndText): the end of a range by its
// clock time, also once the clock is past it.
std::string EndTextOf(const DayAnswer& answer, bool account = false);

// The Monday that begins date's week, the week the budget counts.
CalendarDate WeekStart(const CalendarDate& date);

}  // namespace daylimit
