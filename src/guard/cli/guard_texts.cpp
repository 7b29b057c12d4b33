#include "guard/cli/guard_texts.h"

namespace daylimit {

// Takes the sign off first, so that the division and the remainder work on a magnitude: -75
// becomes 1 and 15, and reads "-1 h 15 min".
std::string DurationWords(std::int64_t minutes, bool chinese) {
  const std::string sign = minutes < 0 ? "-" : "";
  const std::int64_t magnitude = minutes < 0 ? -minutes : minutes;
  const std::int64_t hours = magnitude / 60;
  const std::int64_t rest = magnitude % 60;
  const std::string hour_unit = chinese ? " 小时" : " h";
  const std::string minute_unit = chinese ? " 分钟" : " min";
  // Below an hour the hours are left out, so 0 still reads "0 min"; a full hour leaves out the
  // minutes instead, so 120 reads "2 h".
  if (hours == 0) return sign + std::to_string(rest) + minute_unit;
  std::string words = sign + std::to_string(hours) + hour_unit;
  if (rest != 0) words += " " + std::to_string(rest) + minute_unit;
  return words;
}

std::string StatusWords(const GuardStatus& status, bool chinese) {
  const std::string used = DurationWords(MinutesDown(status.total), chinese);
  if (!status.limit) return chinese ? "今天已用 " + used + "，没有上限" : "today " + used + ", no limit";

  std::string limit = DurationWords(MinutesDown(*status.limit), chinese);
  if (status.extra != 0) {
    const std::string extra = DurationWords(MinutesDown(status.extra < 0 ? -status.extra : status.extra), chinese);
    if (chinese) {
      limit += (status.extra > 0 ? "（另加 " : "（减去 ") + extra + "）";
    } else {
      limit += (status.extra > 0 ? " + " : " - ") + extra + " extra";
    }
  }
  const std::int64_t left = status.left.value_or(0);
  if (status.ending || left <= 0) {
    return chinese ? "今天已用 " + used + "，上限 " + limit + "，时间已到，电脑正在关机"
                   : "today " + used + " of " + limit + ": time is up, the computer is being shut down";
  }
  const std::string rest = DurationWords(MinutesUp(left), chinese);
  return chinese ? "今天已用 " + used + "，上限 " + limit + "，还剩 " + rest
                 : "today " + used + " of " + limit + ", " + rest + " left";
}

std::string NotRunningWords(bool chinese) {
  return chinese ? "守护程序没有运行：现在不限时" : "the guard is not running: no limit is enforced now";
}

std::string UnpublishedWords(const std::string& path, bool chinese) {
  return chinese ? "守护程序没有发布状态（" + path + "）：它没有运行，或者还没有启动"
                 : "the guard has published no status (" + path + "): it does not run, or has not started yet";
}

// The age is negative when the status bears a time later than now; only its size is told.
std::string StaleWords(std::int64_t age, bool chinese) {
  const std::int64_t minutes = MinutesDown(age < 0 ? -age : age);
  return chinese ? "守护程序的状态已经 " + DurationWords(minutes, true) + "没有更新：守护程序没有响应"
                 : "the guard's status is " + DurationWords(minutes, false) + " old: the guard does not answer";
}

std::string UnreadableWords(const std::string& path, const std::string& why, bool chinese) {
  return chinese ? "读不了守护程序的状态（" + path + "：" + why + "）"
                 : "cannot read the guard's status (" + path + ": " + why + ")";
}

}  // namespace daylimit
