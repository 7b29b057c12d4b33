#include "guard/engine/day_rules.h"

#include <algorithm>
#include <vector>

#include "guard/engine/warning_schedule.h"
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

// A parent's "until HH:MM": use is allowed from now until then, whatever
// the ranges say; a range that goes on after it goes on. Once passed it
// still ends there (its last second), so that the end is named by it.
AllowedHours WithUntil(AllowedHours hours, std::int32_t now, std::int32_t until) {
  until = std::clamp(until, 1, kDaySeconds);
  hours.push_back({std::min(now, until - 1), until});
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

std::int64_t DayLength(const ClockSwitch& change) { return std::int64_t{kDaySeconds} - change.shift; }

// Allowed time as it passes: a stretch of real seconds since the day began,
// and what the clock shows at its two ends.
struct Span {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::int32_t begins_at = 0;
  std::int32_t ends_at = 0;
};

// The ranges laid on the clock as it runs: up to the switch, and from where
// the switch puts it. The skipped hour never comes, so a range that begins
// in it begins when the clock lands after it, and one that ends in it ends
// at the switch (named by its own end). The repeated hour comes twice, so a
// range that begins in it also ends at the switch, when the clock goes back
// to before it. Spans that touch are one stretch of use.
std::vector<Span> SpansOf(const AllowedHours& hours, const ClockSwitch& change) {
  struct Stretch {
    std::int64_t real;
    std::int32_t from;
    std::int32_t to;
  };
  std::vector<Stretch> stretches = {{0, 0, kDaySeconds}};
  if (change.shift != 0) stretches = {{0, 0, change.at}, {change.at, change.at + change.shift, kDaySeconds}};
  std::vector<Span> spans;
  for (const Stretch& stretch : stretches) {
    for (const TimeRange& range : hours) {
      const std::int32_t from = std::max(range.begin, stretch.from);
      const std::int32_t to = std::min(range.end, stretch.to);
      if (from >= to) continue;
      Span span{stretch.real + from - stretch.from, stretch.real + to - stretch.from, from, to};
      if (change.shift > 0 && to == change.at && range.end <= change.at + change.shift) span.ends_at = range.end;
      if (!spans.empty() && span.begin <= spans.back().end) {
        spans.back().end = span.end;
        spans.back().ends_at = span.ends_at;
      } else {
        spans.push_back(span);
      }
    }
  }
  return spans;
}

bool BeginsAtMidnight(const Rules& rules, const CalendarDate& date, std::optional<std::int32_t> conf_limit) {
  const DayPlan plan = PlanOf(rules, date, conf_limit);
  return !plan.hours.empty() && plan.hours.front().begin == 0;
}

// The first end after midnight, for use that goes on into tomorrow, which
// starts afresh: its own limit, the week's (a new one on Monday) and the
// end of its first range. Tomorrow's switch is not known here: its clock is
// taken as it reads, which no end within a warning of midnight depends on.
DayAnswer AfterMidnight(const Rules& rules, const CalendarDate& today, const DayUse& use,
                        std::optional<std::int32_t> conf_limit, std::int64_t to_midnight) {
  const CalendarDate tomorrow = DateOfDayNumber(DayNumber(today) + 1);
  const DayPlan plan = PlanOf(rules, tomorrow, conf_limit);
  DayAnswer answer;
  const auto consider = [&](DayEnd end, std::int64_t left) {
    left = to_midnight + std::max<std::int64_t>(left, 0);
    if (!answer.seconds_left || left < *answer.seconds_left) {
      answer.end = end;
      answer.seconds_left = left;
    }
  };
  if (plan.limit) consider(DayEnd::kDayLimit, *plan.limit);
  if (rules.week && rules.week->seconds) {
    const std::int64_t used = tomorrow.weekday == 1 ? 0 : std::int64_t{use.this_week} + to_midnight;
    consider(DayEnd::kWeekBudget, *rules.week->seconds - used);
  }
  const std::int32_t first_end = plan.hours.front().end;
  const bool goes_on =
      first_end == kDaySeconds && BeginsAtMidnight(rules, DateOfDayNumber(DayNumber(tomorrow) + 1), conf_limit);
  if (!goes_on && (!answer.seconds_left || to_midnight + first_end < *answer.seconds_left)) {
    answer.end = DayEnd::kRangeEnd;
    answer.seconds_left = to_midnight + first_end;
    answer.ends_at = first_end;
  }
  answer.tomorrow = answer.seconds_left.has_value();
  return answer;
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
  const AllowedHours hours =
      use.until ? WithUntil(plan.hours, moment.seconds_into_day, *use.until) : plan.hours;
  const std::vector<Span> spans = SpansOf(hours, moment.clock_switch);
  const std::int64_t now = ElapsedNow(moment);

  const auto span =
      std::find_if(spans.begin(), spans.end(), [&](const Span& allowed) { return allowed.begin <= now && now < allowed.end; });
  DayAnswer answer;
  if (span == spans.end()) {
    answer.end = DayEnd::kOutsideHours;
    answer.seconds_left = 0;
    const auto next = std::find_if(spans.begin(), spans.end(), [&](const Span& allowed) { return allowed.begin > now; });
    if (next != spans.end()) answer.next_range_at = next->begins_at;
    for (const Span& allowed : spans)
      if (allowed.end <= now) answer.ended_at = allowed.ends_at;
    return answer;
  }

  const auto consider = [&](DayEnd end, std::int64_t left) {
    left = std::max<std::int64_t>(left, 0);
    if (!answer.seconds_left || left < *answer.seconds_left) {
      answer.end = end;
      answer.seconds_left = left;
    }
  };
  if (plan.limit) consider(DayEnd::kDayLimit, std::int64_t{*plan.limit} + use.extra - use.today);
  if (rules.week && rules.week->seconds) {
    consider(DayEnd::kWeekBudget, std::int64_t{*rules.week->seconds} + use.extra - use.this_week);
  }
  const std::int64_t to_midnight = DayLength(moment.clock_switch) - now;
  const bool goes_on =
      span->end == DayLength(moment.clock_switch) &&
      BeginsAtMidnight(rules, DateOfDayNumber(DayNumber(moment.date) + 1), conf_limit);
  if (!goes_on) {
    const std::int64_t left = span->end - now;
    if (!answer.seconds_left || left < *answer.seconds_left) {
      answer.end = DayEnd::kRangeEnd;
      answer.seconds_left = left;
      answer.ends_at = span->ends_at;
    }
    return answer;
  }
  // Use that goes on past midnight meets the new day's rules, which start
  // afresh: today's time left stops counting there.
  if (!answer.seconds_left || *answer.seconds_left >= to_midnight) {
    return AfterMidnight(rules, moment.date, use, conf_limit, to_midnight);
  }
  return answer;
}

std::int64_t SecondsToMidnight(const DayMoment& moment) { return DayLength(moment.clock_switch) - ElapsedNow(moment); }

std::string EndsAtText(const DayAnswer& answer) {
  if (answer.end == DayEnd::kRangeEnd) return ClockText(answer.ends_at);
  if (answer.end == DayEnd::kOutsideHours && answer.ended_at) return ClockText(*answer.ended_at);
  return "";
}

std::string EndTextOf(const DayAnswer& answer, bool account) {
  return EndText(EndName(answer), EndsAtText(answer), account);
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
