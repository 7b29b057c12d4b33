// Today's running total and the text the status window shows for it.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace daylimit
