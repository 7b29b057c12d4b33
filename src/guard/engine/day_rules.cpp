/*
 * Works out from the rules, the clock and the time used what will end use first and in how many
 * seconds. PlanOf settles one day's limit and hours; AnswerAt widens the hours by a granted later
 * end, finds the range that holds now, and keeps the smallest time left among the day's limit, the
 * week's budget and the range's end. Nothing is stored between calls. The hours must stay sorted
 * and joined on this path, since later searches take the first match.
 */
#include "guard/engine/day_rules.h"

#include <algorithm>

#include "guard/files/guard_status.h"
#include "guard/time/calendar.h"

namespace daylimit {
namespace {

bool Covers(const CalendarDate& first, const CalendarDate& last, std::int64_t day) {
  return DayNumber(first) <= day && day <= DayNumber(last);
}

// Sorted, with overlapping and touching ranges made one: 08:00-12:00 and
// 12:00-14:00 are one stretch of use with no end at noon.
AllowedHours Joined(AllowedHours hours) {
  // Sorted by begin, a range can only meet the last joined one, so a single pass is enough.
  std::sort(hours.begin(), hours.end(), [](const TimeRange& a, const TimeRange& b) { return a.begin < b.begin; });
  AllowedHours joined;
  for (const TimeRange& range : hours) {
    if (!joined.empty() && range.begin <= joined.back().end) {
      // The later range may end sooner: 09:00-10:00 inside 08:00-14:00 must not cut the end to
      // 10:00.
      joined.back().end = std::max(joined.back().end, range.end);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

// Stretches the last range that begins before until, or opens from midnight when none does. With
// 08:00-12:00 and 14:00-18:00, until 20:00 adds 14:00-20:00 and leaves the gap at noon. An until
// inside a range takes nothing away, because Joined keeps the later end.
AllowedHours WithUntil(AllowedHours hours, std::int32_t until) {
  until = std::clamp(until, 0, kDaySeconds);
  if (until == 0) return hours;
  std::int32_t from = 0;
  for (const TimeRange& range : hours) {
    if (range.begin < until) from = range.begin;
  }
  hours.push_back({from, until});
  return Joined(std::move(hours));
}

// Real seconds since the day began at a clock time, the day's switch
// counted.
std::int64_t ElapsedNow(const DayMoment& moment) {
  const ClockSwitch& change = moment.clock_switch;
  if (change.shift == 0 || !moment.after_switch) return moment.seconds_into_day;
  // A clock put forward an hour at 02:00 shows 04:00 after three real hours: 14400 - 3600. A
  // negative shift adds the repeated hour instead.
  return std::int64_t{moment.seconds_into_day} - change.shift;
}

// Real seconds from now until the clock next shows `clock`, a time later
// than now by the clock.
std::int64_t SecondsUntilClock(const DayMoment& moment, std::int32_t clock) {
  const ClockSwitch& change = moment.clock_switch;
  const std::int64_t now = ElapsedNow(moment);
  std::int64_t at = clock;
  if (change.shift > 0 && clock >= change.at) {
    // The clock never shows the skipped hour: it passes it at the switch.
    at = clock < change.at + change.shift ? change.at : std::int64_t{clock} - change.shift;
  } else if (change.shift < 0) {
    // The repeated hour is shown twice: before the switch and after it.
    const bool shown_before = clock < change.at && clock > now;
    // Clock back from 03:00 to 02:00, end at 02:30: at 01:00 the first showing counts, 5400 s
    // away. At the second 02:10, 11400 real seconds have passed, so the end moves to 9000 + 3600
    // and 1200 s are left.
    if (!shown_before && clock >= change.at + change.shift) at = std::int64_t{clock} - change.shift;
  }
  return std::max<std::int64_t>(at - now, 0);
}

}  // namespace

DayPlan PlanOf(const Rules& rules, const CalendarDate& date, std::optional<std::int32_t> conf_limit) {
  const std::int64_t day = DayNumber(date);
  const int weekday = DateOfDayNumber(day).weekday;
  DayPlan plan;

  plan.limit = conf_limit;
  // Searched from the back, so where dated rules overlap the later one in the list wins.
  const auto dated_limit = std::find_if(rules.dated_limits.rbegin(), rules.dated_limits.rend(),
                                        [&](const DatedLimit& dated) { return Covers(dated.first, dated.last, day); });
  if (dated_limit != rules.dated_limits.rend()) {
    // May be empty, which lifts the limit for these dates, conf.dat's included.
    plan.limit = dated_limit->limit.seconds;
  } else if (rules.limits[weekday]) {
    plan.limit = rules.limits[weekday]->seconds;
  }

  plan.hours = {{0, kDaySeconds}};
  const auto dated_hours = std::find_if(rules.dated_hours.rbegin(), rules.dated_hours.rend(),
                                        [&](const DatedHours& dated) { return Covers(dated.first, dated.last, day); });
  if (dated_hours != rules.dated_hours.rend()) {
    plan.hours = Joined(dated_hours->hours);
  } else if (rules.hours[weekday]) {
    plan.hours = Joined(*rules.hours[weekday]);
  }
  return plan;
}

DayAnswer AnswerAt(const Rules& rules, const DayMoment& moment, const DayUse& use,
                   std::optional<std::int32_t> conf_limit) {
  const DayPlan plan = PlanOf(rules, moment.date, conf_limit);
  const AllowedHours hours = use.until ? WithUntil(plan.hours, *use.until) : plan.hours;
  const std::int32_t now = moment.seconds_into_day;

  // The end is exclusive: at 12:00 sharp, 08:00-12:00 is already over.
  const auto range = std::find_if(hours.begin(), hours.end(),
                                  [&](const TimeRange& allowed) { return allowed.begin <= now && now < allowed.end; });
  DayAnswer answer;
  if (range == hours.end()) {
    answer.end = DayEnd::kOutsideHours;
    answer.seconds_left = 0;
    const auto next =
        std::find_if(hours.begin(), hours.end(), [&](const TimeRange& allowed) { return allowed.begin > now; });
    if (next != hours.end()) answer.next_range_at = next->begin;
    return answer;
  }

  const auto consider = [&](DayEnd end, std::int64_t left) {
    left = std::max<std::int64_t>(left, 0);
    // Strictly less, so on a tie the first one asked keeps its name: the day's limit, then the
    // week's budget, then the range's end.
    if (!answer.seconds_left || left < *answer.seconds_left) {
      answer.end = end;
      answer.seconds_left = left;
    }
  };
  // Extra time raises both the day's limit and the week's budget. A limit of 7200 s with 600 extra
  // and 7000 used leaves 800.
  if (plan.limit) consider(DayEnd::kDayLimit, std::int64_t{*plan.limit} + use.extra - use.today);
  if (rules.week && rules.week->seconds) {
    consider(DayEnd::kWeekBudget, std::int64_t{*rules.week->seconds} + use.extra - use.this_week);
  }
  bool goes_on = false;
  if (range->end == kDaySeconds) {
    // Midnight is no end when tomorrow's hours begin at 00:00. Today's until plays no part in
    // tomorrow's plan.
    const DayPlan tomorrow = PlanOf(rules, DateOfDayNumber(DayNumber(moment.date) + 1), conf_limit);
    goes_on = !tomorrow.hours.empty() && tomorrow.hours.front().begin == 0;
  }
  if (!goes_on) {
    const std::int64_t left = SecondsUntilClock(moment, range->end);
    if (!answer.seconds_left || left < *answer.seconds_left) {
      answer.end = DayEnd::kRangeEnd;
      answer.seconds_left = left;
      answer.ends_at = range->end;
    }
  }
  return answer;
}

CalendarDate WeekStart(const CalendarDate& date) {
  const std::int64_t day = DayNumber(date);
  const int weekday = DateOfDayNumber(day).weekday;
  // Weekdays count from Sunday as 0, so Sunday goes back 6 days, Monday 0 and Wednesday 2.
  return DateOfDayNumber(day - (weekday + 6) % 7);
}

std::string EndName(const DayAnswer& answer) {
  switch (answer.end) {
    case DayEnd::kDayLimit: return kEndLimit;
    case DayEnd::kWeekBudget: return kEndWeek;
    case DayEnd::kRangeEnd: return kEndHours;
    case DayEnd::kOutsideHours: return kEndOutside;
    case DayEnd::kNone: break;
  }
  return "";
}

}  // namespace daylimit
