#include "guard/files/guard_texts.h"

#include "guard/files/rules_file.h"

namespace daylimit {

std::string DurationWords(std::int64_t minutes, bool chinese) {
  const std::string sign = minutes < 0 ? "-" : "";
  const std::int64_t magnitude = minutes < 0 ? -minutes : minutes;
  const std::int64_t hours = magnitude / 60;
  const std::int64_t rest = magnitude % 60;
  const std::string hour_unit = chinese ? " 小时" : " h";
  const std::string minute_unit = chinese ? " 分钟" : " min";
  if (hours == 0) return sign + std::to_string(rest) + minute_unit;
  std::string words = sign + std::to_string(hours) + hour_unit;
  if (rest != 0) words += " " + std::to_string(rest) + minute_unit;
  return words;
}

std::string StatusWords(const GuardStatus& status, bool chinese) {
  const std::string used = DurationWords(MinutesDown(status.total), chinese);
  const bool end_named = !status.end.empty();
  if (!status.limit && !end_named) return chinese ? "今天已用 " + used + "，没有上限" : "today " + used + ", no limit";

  std::string limit;
  if (status.limit) limit = DurationWords(MinutesDown(*status.limit), chinese);
  if (status.limit && status.extra != 0) {
    const std::string extra = DurationWords(MinutesDown(status.extra < 0 ? -status.extra : status.extra), chinese);
    if (chinese) {
      limit += (status.extra > 0 ? "（另加 " : "（减去 ") + extra + "）";
    } else {
      limit += (status.extra > 0 ? " + " : " - ") + extra + " extra";
    }
  }
  // "today 1 h 12 min of 2 h", or with the allowed hours and no daily limit
  // "today 1 h 12 min, no daily limit".
  const std::string today = chinese ? "今天已用 " + used + (status.limit ? "，上限 " + limit : "，没有每日上限")
                                    : "today " + used + (status.limit ? " of " + limit : ", no daily limit");
  // A limit that use runs past midnight for, into a day with no end.
  if (!end_named && !status.left) {
    return chinese ? today + "，今天和明天都不会到时间（午夜起重新计时）"
                   : today + ", no end today or tomorrow (the day starts afresh at midnight)";
  }
  const std::int64_t left = status.left.value_or(0);
  // An account may log in again when a later range begins today.
  const std::string again = status.account.empty() || status.again.empty() ? ""
                            : chinese ? "，" + status.again + " 起可以再用"
                                      : ", again from " + status.again;
  if (status.end == kEndOutside) {
    return (chinese ? today + "，现在不在允许使用的时段内" : today + ": outside the allowed hours") + again;
  }
  if ((status.ending || left <= 0) && !status.account.empty()) {
    if (status.end == kEndWeek) return (chinese ? today + "，本周的时间已用完" : today + ": the week's time is up") + again;
    if (status.end == kEndHours) {
      return (chinese ? today + "，允许使用的时段到 " + status.ends_at + " 结束"
                      : today + ": the allowed hours ended at " + status.ends_at) + again;
    }
    return (chinese ? today + "，今天的时间已用完" : today + ": time is up for today") + again;
  }
  if (status.ending || left <= 0) {
    if (status.end == kEndWeek) {
      return chinese ? today + "，本周的时间已用完，电脑正在关机"
                     : today + ": the week's time is up, the computer is being shut down";
    }
    if (status.end == kEndHours) {
      return chinese ? today + "，允许使用的时段到 " + status.ends_at + " 结束，电脑正在关机"
                     : today + ": the allowed hours ended at " + status.ends_at + ", the computer is being shut down";
    }
    return chinese ? today + "，时间已到，电脑正在关机" : today + ": time is up, the computer is being shut down";
  }
  const std::string rest = DurationWords(MinutesUp(left), chinese);
  if (status.end == kEndWeek) return chinese ? today + "，还剩 " + rest + "（本周的时间）" : today + ", " + rest + " left (the week's budget)";
  if (status.end == kEndHours) {
    return chinese ? today + "，还剩 " + rest + "，到 " + status.ends_at + " 为止"
                   : today + ", " + rest + " left until " + status.ends_at;
  }
  return chinese ? today + "，还剩 " + rest : today + ", " + rest + " left";
}

std::string WhoseWords(const std::string& account, bool chinese) {
  if (account.empty()) return "";
  return chinese ? "账户 " + account + "：" : "account " + account + ": ";
}

std::string RulesProblemWords(const std::string& rules_path, const std::string& problem, bool chinese) {
  const std::size_t slash = rules_path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? rules_path : rules_path.substr(slash + 1);
  // The guard may name the file before the line: it is named here already.
  std::string line = problem;
  for (const std::string& prefix : {rules_path + ": ", name + ": "}) {
    if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
  }
  return chinese ? name + " 被拒绝，仍按上次正确的规则执行：" + line
                 : name + " refused, the last good rules stay: " + line;
}

std::string UntilWords(std::int32_t until, bool tomorrow, bool chinese) {
  if (chinese) return "从现在起可以用到" + std::string(tomorrow ? "明天 " : " ") + ClockText(until) + "，只限今天";
  return "the computer may be used from now until " + ClockText(until) + (tomorrow ? " tomorrow" : "") +
         ", for today only";
}

std::string TodayAnswerWords(const TodayAnswer& answer, bool chinese) {
  if (answer.outside) {
    if (answer.next_range_at) {
      const std::string next = ClockText(*answer.next_range_at);
      return chinese ? "今天：现在不在允许使用的时段内，下一个时段 " + next + " 开始"
                     : "today: outside the allowed hours now; the next range begins at " + next;
    }
    return chinese ? "今天：现在不在允许使用的时段内，今天没有别的时段了"
                   : "today: outside the allowed hours now, and no range is left today";
  }
  if (answer.left && *answer.left <= 0) {
    if (answer.left_is_week) return chinese ? "今天：本周的时间已用完" : "today: the week's time is used up";
    return chinese ? "今天：时间已用完" : "today: no time left";
  }
  std::string left;
  if (answer.left) {
    const std::string rest = DurationWords(MinutesUp(*answer.left), chinese);
    left = chinese ? (answer.left_is_week ? "还剩本周的 " : "还剩 ") + rest
                   : rest + (answer.left_is_week ? " of the week's budget left" : " left");
  }
  if (answer.range_end) {
    const std::string until =
        answer.range_end_tomorrow ? (chinese ? "明天 " : "") + ClockText(*answer.range_end) + (chinese ? "" : " tomorrow")
                                  : ClockText(*answer.range_end);
    if (!answer.left) return chinese ? "今天：到 " + until + " 为止" : "today: until " + until;
    return chinese ? "今天：到 " + until + " 为止，或者" + left + "，以先到者为准"
                   : "today: until " + until + ", or " + left + ", whichever comes first";
  }
  if (answer.left) return chinese ? "今天：" + left : "today: " + left;
  return chinese ? "今天：不限时间" : "today: no limit, at any hour";
}

std::size_t DisplayWidth(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) columns += byte >= 0xE0 ? 2 : 1;
  }
  return columns;
}

std::string Padded(std::string text, std::size_t width) {
  const std::size_t columns = DisplayWidth(text);
  if (columns < width) text += std::string(width - columns, ' ');
  return text;
}

std::string NotRunningWords(bool chinese) {
  return chinese ? "守护程序没有运行：现在不限时" : "the guard is not running: no limit is enforced now";
}

std::string UnpublishedWords(const std::string& path, bool chinese) {
  return chinese ? "守护程序没有发布状态（" + path + "）：它没有运行，或者还没有启动"
                 : "the guard has published no status (" + path + "): it does not run, or has not started yet";
}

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
