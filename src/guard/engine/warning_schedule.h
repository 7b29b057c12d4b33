// When the guard warns before the limit: 15, 5 and 1 minute before it.
// A point fires when the time left crosses it, from above to at or below;
// a guard that starts below a point has crossed it already, so a start with
// 3 minutes left gives only the last warning. Extra time lifts the time
// left above a point again, and it fires again when crossed. Where one step
// crosses several points (a lowered limit) only the nearest is told.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "guard/time/whole_minutes.h"

namespace daylimit {

inline constexpr std::array<std::int32_t, 3> kWarningMinutes = {15, 5, 1};

struct Warning {
  std::int32_t minutes = 0;  // minutes left, rounded up: what the notice says
  bool last = false;         // the last warning before the end: it stays on screen
};

// The warning due when the time left moved from left_before to left_now
// seconds; none when no point was crossed or the limit is already reached.
std::optional<Warning> WarningCrossed(std::int64_t left_before, std::int64_t left_now);

// The seconds left at the next point still ahead; none below the last one.
std::optional<std::int64_t> NextWarningAt(std::int64_t left);

// What a warning says, in Chinese like the shutdown warning: its title, and
// "今天的时间还剩 5 分钟！..." for minutes left, or the words of the end it
// is of (end: the status's name of it; ends_at: "21:00" for a range's end).
inline constexpr const char* kNoticeTitle = "每日限时";
// An account's warnings say its sessions are logged off rather than that
// the computer shuts down.
std::string WarningText(std::int32_t minutes, const std::string& end = "", const std::string& ends_at = "",
                        bool account = false);

// An account's end: the log-off follows in a minute.
inline constexpr const char* kLogOffWarning = "今天的时间已经用完！请保存文件，一分钟后注销。";
// What the end's warned request says, in the words of the warnings before
// it: the day's limit in the shutdown warning's own (kShutdownWarning,
// kLogOffWarning), the week's, the end of a range ("已经到 21:00 了...";
// outside, ends_at names the range that ended last), and outside every
// range.
// Each ends with how to ask the parent for more time (AskForMoreLine).
std::string EndText(const std::string& end, const std::string& ends_at = "", bool account = false);
// "要更多时间：daylimit-guard ask" / "to ask for more time: daylimit-guard ask".
std::string AskForMoreLine(bool chinese);
// How soon the guard ends a log-in made while the account's time is spent:
// every second of it is use past the end, so only time to read why. The
// text the session is told names this same wait.
inline constexpr std::uint32_t kRefusedLogOffMilliseconds = 5 * 1000;
// A log-in while the account's time is spent, as the log-in check and the
// guard tell it: why, and when it may log in again (again: "07:00" later
// today; empty: another day). ending: the guard's own words, the session
// ends in kRefusedLogOffMilliseconds.
std::string RefusedText(const std::string& end, const std::string& again, bool ending = false);

}  // namespace daylimit
