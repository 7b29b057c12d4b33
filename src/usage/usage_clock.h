// Today's running total, the text the status window shows for it, the save
// and the request at the limit: the steps the status window's handlers and
// the guard's loop share.
#pragma once

#include <cstdint>
#include <string>

#include "usage/system.h"
#include "usage/usage_state.h"

namespace daylimit {

// Whole seconds of uptime plus the carried seconds, in 32-bit arithmetic that
// wraps like the counter it comes from.
std::int32_t TodayTotalSeconds(std::uint32_t uptime_milliseconds, std::int32_t carried_seconds);

// "今天电脑已经运行时间：" H "小时" M "分" S "秒", each part truncated toward
// zero and written without leading zeros (UTF-8).
std::string StatusText(std::int32_t total_seconds);

// The warning handed to the shutdown tool (UTF-8).
inline constexpr const char* kShutdownWarning =
    "今天的时间已经用完！请保存文件，一分钟后关机。";

// Sets TotalSeconds afresh from the uptime counter and CarriedSeconds.
void CountToday(UsageState& state, System& system);

// Counting goes on only while the limit is greater than the total.
inline bool LimitReached(std::int32_t limit, std::int32_t total) { return !(limit > total); }

// Rewrites record.txt with today's date text and TotalSeconds.
void SaveTotal(UsageState& state, System& system);

// Starts the system's shutdown tool with the warning; owner_window may be
// null where there is no window.
void RequestShutdown(System& system, void* owner_window);

}  // namespace daylimit
