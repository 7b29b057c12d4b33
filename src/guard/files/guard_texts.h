// What the guard says to people: the warnings before the limit, in Chinese
// like the shutdown warning, and the parent's verbs' words, in Chinese under
// a Chinese locale and in English otherwise. The front ends only show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "guard/files/guard_status.h"
#include "guard/time/whole_minutes.h"

namespace daylimit {

// "1 h 12 min", "2 h", "48 min"; "1 小时 12 分钟".
std::string DurationWords(std::int64_t minutes, bool chinese);

// "today 1 h 12 min of 2 h, 48 min left", with the extra time and the end;
// "..., 48 min left until 21:00" when an allowed range ends first, "...
// (the week's budget)" when the week's does, "...: outside the allowed
// hours" when none holds now; past midnight the time left runs on to
// tomorrow's end. An account's end is its own, not a shutdown: "...: time
// is up for today, again from 07:00".
std::string StatusWords(const GuardStatus& status, bool chinese);
// "account anna: " before an account's words; nothing for the computer's.
std::string WhoseWords(const std::string& account, bool chinese);
// "rules.txt refused, the last good rules stay: line 4: ..." from the
// status's rules problem.
std::string RulesProblemWords(const std::string& rules_path, const std::string& problem, bool chinese);
// "the computer may be used from now until 21:30, for today only";
// tomorrow: the end is tomorrow's, where use goes on past midnight.
std::string UntilWords(std::int32_t until, bool tomorrow, bool chinese);
// What today's rules leave, for the rules verb: the current allowed range
// and its end, the time left under the day's limit or the week's budget.
struct TodayAnswer {
  bool outside = false;                       // no allowed range holds now
  std::optional<std::int32_t> next_range_at;  // outside: when one begins today
  std::optional<std::int32_t> range_end;      // the current range's end by the clock
  bool range_end_tomorrow = false;            // it goes on into tomorrow and ends then
  std::optional<std::int64_t> left;           // seconds under the limit or the budget
  bool left_is_week = false;                  // left is the week's budget's
};
// "today: until 21:00, or 40 min left, whichever comes first".
std::string TodayAnswerWords(const TodayAnswer& answer, bool chinese);

// The columns text takes on a terminal, a Chinese character taking two.
std::size_t DisplayWidth(const std::string& text);
// Text padded with blanks to width columns.
std::string Padded(std::string text, std::size_t width);

// Said when the guard said it stopped.
std::string NotRunningWords(bool chinese);
// Said when there is no status to read at path, when the status is age
// seconds old, and when it cannot be read.
std::string UnpublishedWords(const std::string& path, bool chinese);
std::string StaleWords(std::int64_t age, bool chinese);
std::string UnreadableWords(const std::string& path, const std::string& why, bool chinese);

}  // namespace daylimit
