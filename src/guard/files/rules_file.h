// A parent's rules, rules.txt: UTF-8 text (a BOM is allowed), one rule a
// line, "#" starts a comment, keywords and day names in any case.
//
//   limit mon-fri 1h30m                  the daily limit on these days
//   limit sat,sun none                   no daily limit; 0 means no use
//   hours mon-fri 07:00-21:00            use only inside these ranges
//   hours sat,sun 08:00-12:00 14:00-24:00
//   week 12h                             at most this much Monday to Sunday
//   on 2027-01-01..2027-01-03 limit 4h   on these dates instead
//   on 2027-01-01 hours 08:00-23:00
//   [account anna]                       the lines below are anna's
//
// Days are mon..sun, a range going forward through the week ("mon-fri",
// and "fri-mon" for fri,sat,sun,mon, as "sun-thu" is the school nights),
// a list of days and ranges ("mon,wed,fri-sun"), or "all". Amounts are
// hours, minutes and seconds in that order ("1h30m", "45m", "90s",
// "1h30"), a bare number is minutes. A range's end is not inside it,
// 24:00 is the day's end, and a range never crosses midnight.
//
// A later line of the same kind and day replaces an earlier one, and a
// later dated rule an earlier one where their dates overlap. A file with a
// bad line is refused whole. What the rules make of a moment is
// engine/day_rules.h's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/system.h"

namespace daylimit {

inline constexpr std::int32_t kDaySeconds = 24 * 3600;
inline constexpr std::int32_t kWeekSeconds = 7 * kDaySeconds;

// From begin up to, not including, end: seconds into the day by the clock,
// 0 <= begin < end <= kDaySeconds.
struct TimeRange {
  std::int32_t begin = 0;
  std::int32_t end = 0;
};
bool operator==(const TimeRange& a, const TimeRange& b);

// A limit of a day or of the week: seconds of use, or no limit ("none").
struct TimeLimit {
  std::optional<std::int32_t> seconds;
};
bool operator==(const TimeLimit& a, const TimeLimit& b);

// A day's allowed ranges, sorted, none overlapping.
using AllowedHours = std::vector<TimeRange>;

// The dates first..last, both included.
struct DatedLimit {
  CalendarDate first;
  CalendarDate last;
  TimeLimit limit;
};
struct DatedHours {
  CalendarDate first;
  CalendarDate last;
  AllowedHours hours;
};
bool operator==(const DatedLimit& a, const DatedLimit& b);
bool operator==(const DatedHours& a, const DatedHours& b);

// The rules of one set of lines: the computer's, or one account's.
struct Rules {
  // Indexed by CalendarDate::weekday (0 = Sunday); none: no rule that day.
  std::array<std::optional<TimeLimit>, 7> limits;
  std::array<std::optional<AllowedHours>, 7> hours;
  std::optional<TimeLimit> week;  // the week's budget, Monday to Sunday
  // In line order: where dates overlap, the later one holds.
  std::vector<DatedLimit> dated_limits;
  std::vector<DatedHours> dated_hours;
};
bool operator==(const Rules& a, const Rules& b);

struct AccountRules {
  std::string name;
  Rules rules;
};

struct RulesFile {
  Rules computer;  // the lines before any [account NAME]: the computer's
  // In the order their headers first appear; a name seen twice is one account.
  std::vector<AccountRules> accounts;
};
bool operator==(const RulesFile& a, const RulesFile& b);

// A line of the file (1 = the first) and what it says to its reader.
struct RulesLine {
  int number = 0;
  std::string text;
};

struct RulesParse {
  // None when any line is bad: a file is taken whole or not at all.
  std::optional<RulesFile> rules;
  std::vector<RulesLine> errors;  // each bad line with why
};

RulesParse ParseRulesFile(const std::string& bytes);

// "line 3: unknown day 'mo': ..." as a checker and the log tell it.
std::string RulesLineText(const RulesLine& line);

// The rules as text that parses back to the same rules: lowercase, days
// grouped Monday first, amounts as "1h30m", dated rules in their order.
std::string FormatRulesFile(const RulesFile& rules);

// "1h30m", "45m", "90s", "0": the form FormatRulesFile writes amounts in.
std::string AmountText(std::int32_t seconds);
// "07:00", "24:00".
std::string ClockText(std::int32_t seconds_into_day);
// "7:00", "07:00" or "24:00" as seconds into the day; none for anything else.
std::optional<std::int32_t> ParseClockText(const std::string& text);

}  // namespace daylimit
