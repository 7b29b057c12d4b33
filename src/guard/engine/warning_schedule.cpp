#include "guard/engine/warning_schedule.h"

#include "usage/usage_clock.h"

namespace daylimit {

std::optional<Warning> WarningCrossed(std::int64_t left_before, std::int64_t left_now) {
  if (left_now <= 0) return std::nullopt;
  std::optional<Warning> crossed;
  for (const std::int32_t minutes : kWarningMinutes) {
    const std::int64_t point = std::int64_t{minutes} * 60;
    if (left_before > point && left_now <= point) {
      // A nearer point overwrites a farther one: from 1000 to 200 seconds both 15 and 5 are
      // crossed, and the one warning says 4 minutes and is not the last.
      crossed = Warning{static_cast<std::int32_t>((left_now + 59) / 60), minutes == kWarningMinutes.back()};
    }
  }
  return crossed;
}

std::optional<std::int64_t> NextWarningAt(std::int64_t left) {
  for (const std::int32_t minutes : kWarningMinutes) {
    const std::int64_t point = std::int64_t{minutes} * 60;
    if (left > point) return point;
  }
  return std::nullopt;
}

std::string WarningText(std::int32_t minutes, const std::string& end, const std::string& ends_at, bool account) {
  const std::string left = std::to_string(minutes);
  const std::string then = account ? "请保存文件，时间到了会自动注销。" : "请保存文件，时间到了电脑会关机。";
  if (end == "week") return "本周的时间还剩 " + left + " 分钟！" + then;
  if (end == "hours" && !ends_at.empty()) return "还有 " + left + " 分钟就到 " + ends_at + "，之后不能用电脑！" + then;
  // Also reached for "hours" when there is no end time to name.
  return "今天的时间还剩 " + left + " 分钟！" + then;
}

namespace {

std::string EndWords(const std::string& end, const std::string& ends_at, bool account) {
  const std::string then = account ? "请保存文件，一分钟后注销。" : "请保存文件，一分钟后关机。";
  if (end == "week") return "本周的时间已经用完！" + then;
  if ((end == "hours" || end == "outside") && !ends_at.empty()) return "已经到 " + ends_at + " 了，之后不能用电脑！" + then;
  if (end == "outside" || end == "hours") return "现在不是允许用电脑的时间！" + then;
  return account ? kLogOffWarning : kShutdownWarning;
}

}  // namespace

// NOTE: on one line with the rest: the shutdown tool's wall message and the
// recording builds keep a request to a line.
std::string EndText(const std::string& end, const std::string& ends_at, bool account) {
  return EndWords(end, ends_at, account) + AskForMoreLine(true);
}

std::string AskForMoreLine(bool chinese) {
  return chinese ? "要更多时间：daylimit-guard ask" : "to ask for more time: daylimit-guard ask";
}

std::string RefusedText(const std::string& end, const std::string& again, bool ending) {
  std::string text;
  if (end == "outside" || end == "hours") {
    text = "现在不是允许用电脑的时间，不能登录。";
    text += again.empty() ? "明天再登录吧。" : again + " 以后可以再登录。";
  } else if (end == "week") {
    text = "本周的时间已经用完，不能登录。下周一再登录吧。";
  } else {
    text = "今天的时间已经用完，不能登录。明天再登录吧。";
  }
  if (ending) text += std::to_string(kRefusedLogOffMilliseconds / 1000) + " 秒后注销。";
  return text;
}

}  // namespace daylimit
