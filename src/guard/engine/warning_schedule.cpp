#include "guard/engine/warning_schedule.h"

namespace daylimit {

std::optional<Warning> WarningCrossed(std::int64_t left_before, std::int64_t left_now) {
  if (left_now <= 0) return std::nullopt;
  std::optional<Warning> crossed;
  for (const std::int32_t minutes : kWarningMinutes) {
    const std::int64_t point = std::int64_t{minutes} * 60;
    if (left_before > point && left_now <= point) {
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

std::string WarningText(std::int32_t minutes, const std::string& end, const std::string& ends_at) {
  const std::string left = std::to_string(minutes);
  if (end == "week") return "本周的时间还剩 " + left + " 分钟！请保存文件，时间到了电脑会关机。";
  if (end == "hours" && !ends_at.empty()) {
    return "还有 " + left + " 分钟就到 " + ends_at + "，之后不能用电脑！请保存文件，时间到了电脑会关机。";
  }
  return "今天的时间还剩 " + left + " 分钟！请保存文件，时间到了电脑会关机。";
}

}  // namespace daylimit
