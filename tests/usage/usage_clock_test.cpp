#include "usage/usage_clock.h"

#include <gtest/gtest.h>

#include <array>

namespace daylimit {
namespace {

TEST(UsageClockTest, StatusTextForTotals) {
  static const std::array<std::pair<std::int32_t, const char*>, 10> kCases{{
      {0, "今天电脑已经运行时间：0小时0分0秒"},
      {59, "今天电脑已经运行时间：0小时0分59秒"},
      {60, "今天电脑已经运行时间：0小时1分0秒"},
      {3600, "今天电脑已经运行时间：1小时0分0秒"},
      {3725, "今天电脑已经运行时间：1小时2分5秒"},
      {-30, "今天电脑已经运行时间：0小时0分-30秒"},
      {-61, "今天电脑已经运行时间：0小时-1分-1秒"},
      {-3661, "今天电脑已经运行时间：-1小时-1分-1秒"},
      {2147483647, "今天电脑已经运行时间：596523小时14分7秒"},
      {INT32_MIN, "今天电脑已经运行时间：-596523小时-14分-8秒"},
  }};
  for (const auto& [total, text] : kCases) {
    SCOPED_TRACE(total);
    EXPECT_EQ(StatusText(total), text);
  }
}

TEST(UsageClockTest, TotalIsWholeSecondsOfUptimePlusCarried) {
  static const std::array<std::tuple<std::uint32_t, std::int32_t, std::int32_t>, 8> kCases{{
      {125999, 3600, 3725},  // the milliseconds past the last second are dropped
      {0, 0, 0},
      {999, 0, 0},
      {1000, -5, -4},
      {4294967295u, 0, 4294967},  // the counter just before it wraps
      {4294967295u, 2147483647, -2143188682},  // the signed sum wraps
      {2147483648u, 0, 2147483},  // the top bit set is still a large uptime
      {0, INT32_MIN, INT32_MIN},
  }};
  for (const auto& [uptime, carried, total] : kCases) {
    SCOPED_TRACE(std::to_string(uptime) + " ms + " + std::to_string(carried));
    EXPECT_EQ(TodayTotalSeconds(uptime, carried), total);
  }
}

}  // namespace
}  // namespace daylimit
