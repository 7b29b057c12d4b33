// daylimit-guard rules: the rules in force as a week's table, the dated
// rules still ahead, and what today's rules leave now.
// daylimit-guard rules --check FILE: a parent's file checked before it is
// put in place, as any user: each bad line with its number, and each
// account it names that the computer does not have, exit 2.
//
// The rules in force are the parent's file when it parses. When it does
// not, the guard goes on with the last good rules it keeps in its own
// folder: they are shown instead where the caller may read them (root),
// after the refused lines.
//
// With --account, the account's own lines of the same rules and its today;
// without, the computer's and the names of the accounts limited besides.
#include <algorithm>

#include "guard/engine/account_names.h"
#include "guard/files/guard_texts.h"
#include "guard/cli/guard_verbs.h"
#include "guard/cli/verb_accounts.h"
#include "guard/engine/day_rules.h"
#include "guard/files/grant.h"
#include "guard/files/rules_file.h"
#include "guard/files/sealed_file.h"
#include "guard/time/calendar.h"
#include "usage/errors.h"
#include "usage/usage_state.h"

namespace daylimit {

namespace {

constexpr std::array<int, 7> kMondayFirst = {1, 2, 3, 4, 5, 6, 0};

// Lines that hold a rule: not blank, not only a comment, not a header.
int RuleCount(const std::string& bytes) {
  int count = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t newline = bytes.find('\n', at);
    const std::string line = bytes.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
    at = newline == std::string::npos ? bytes.size() : newline + 1;
    const std::string text = line.substr(0, line.find('#'));
    const std::size_t first = text.find_first_not_of(" \t\r\xEF\xBB\xBF");
    if (first != std::string::npos && text[first] != '[') ++count;
  }
  return count;
}

// The line of the file that opens the account's lines, for a problem of
// the account's; 0 where none is found.
int HeaderLine(const std::string& bytes, const std::string& name) {
  int number = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    ++number;
    const std::size_t newline = bytes.find('\n', at);
    const std::string line = bytes.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
    at = newline == std::string::npos ? bytes.size() : newline + 1;
    const std::string text = line.substr(0, line.find('#'));
    const std::size_t first = text.find_first_not_of(" \t\r\xEF\xBB\xBF");
    if (first != std::string::npos && text[first] == '[' && text.find(name) != std::string::npos) return number;
  }
  return 0;
}

int CheckRules(VerbContext& context, const std::string& file) {
  const bool chinese = context.chinese;
  std::string bytes;
  try {
    bytes = ReadSmallFile(context.system, file);
  } catch (const IoError& error) {
    context.err += "daylimit-guard rules: " + file + ": " + error.what() + "\n";
    return kVerbFailed;
  }
  const RulesCheck check = CheckRulesText(context, file, bytes);
  if (check.refused) {
    for (const RulesLine& line : check.problems) context.err += file + ": " + RulesLineText(line) + "\n";
    const std::string count = std::to_string(check.problems.size());
    context.err += chinese ? file + "：" + count + " 行有错，守护程序会拒绝整个文件\n"
                           : file + ": " + count + (check.problems.size() == 1 ? " bad line" : " bad lines") +
                                 ", the guard would refuse the whole file\n";
    return kVerbUsage;
  }
  for (const std::string& note : check.notes) context.err += note + "\n";
  if (!check.problems.empty()) return kVerbUsage;
  const int rules = RuleCount(bytes);
  context.out += chinese ? file + "：" + std::to_string(rules) + " 条规则，没有问题\n"
                         : file + ": " + std::to_string(rules) + (rules == 1 ? " rule" : " rules") + ", fine\n";
  return 0;
}

std::string InForceFrom(const std::string& path, const std::string& account, bool chinese) {
  if (!account.empty()) {
    return chinese ? "账户 " + account + " 执行中的规则，来自 " + path + "：\n"
                   : "rules in force for account " + account + ", from " + path + ":\n";
  }
  return chinese ? "执行中的规则，来自 " + path + "：\n" : "rules in force, from " + path + ":\n";
}

// The rules in force, or none after saying why none can be shown.
struct InForce {
  std::optional<RulesFile> rules;
  bool refused = false;  // the parent's file could not be taken
};

InForce ReadRulesInForce(VerbContext& context) {
  const bool chinese = context.chinese;
  const std::string& path = context.paths.rules;
  InForce in_force;
  try {
    const RulesParse parse = ParseRulesFile(ReadSmallFile(context.system, path));
    if (parse.rules) {
      context.out += InForceFrom(path, context.account, chinese);
      in_force.rules = parse.rules;
      return in_force;
    }
    context.out += chinese ? path + " 被拒绝，守护程序仍按上次正确的规则执行：\n"
                           : path + " is refused, the guard keeps its last good rules:\n";
    for (const RulesLine& line : parse.errors) context.out += "  " + RulesLineText(line) + "\n";
  } catch (const IoError& error) {
    if (error.missing()) {
      context.out += chinese ? "没有规则文件（" + path + "）：每天按 conf.dat 的上限，任何时间都可以用\n"
                             : "no rules file (" + path + "): conf.dat's limit every day, at any hour\n";
      in_force.rules = RulesFile{};
      return in_force;
    }
    context.out += (chinese ? "读不了 " : "cannot read ") + path + " (" + error.what() + ")\n";
  }
  in_force.refused = true;

  const std::string& kept = context.paths.rules_in_force;
  try {
    const std::string bytes = ReadSmallFile(context.system, kept);
    const RulesParse parse = ParseRulesFile(bytes);
    if (parse.rules) {
      context.out += InForceFrom(kept, context.account, chinese);
      in_force.rules = parse.rules;
      return in_force;
    }
    context.out += (chinese ? "守护程序保存的规则读不了（" : "the rules the guard keeps cannot be read (") + kept +
                   (chinese ? "：不是规则）\n" : ": not rules)\n");
  } catch (const IoError& error) {
    context.out += chinese ? "守护程序保存的规则读不了（" + kept + "：" + error.what() + "）\n"
                           : "the rules the guard keeps cannot be read (" + kept + ": " + error.what() + ")\n";
  }
  return in_force;
}

std::string DayName(int weekday, bool chinese) {
  static constexpr std::array<const char*, 7> kEnglish = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                          "Thursday", "Friday", "Saturday"};
  static constexpr std::array<const char*, 7> kChinese = {"星期日", "星期一", "星期二", "星期三",
                                                          "星期四", "星期五", "星期六"};
  return chinese ? kChinese[weekday] : kEnglish[weekday];
}

std::string LimitWords(const std::optional<std::int32_t>& seconds, bool chinese) {
  if (!seconds) return chinese ? "不限" : "no limit";
  if (*seconds == 0) return chinese ? "不能使用" : "no use";
  // Whole minutes as the parent wrote them; seconds as the file has them.
  if (*seconds % 60 != 0) return AmountText(*seconds);
  return DurationWords(*seconds / 60, chinese);
}

std::string HoursWords(const AllowedHours& hours) {
  std::string text;
  for (const TimeRange& range : hours) {
    text += (text.empty() ? "" : " ") + ClockText(range.begin) + "-" + ClockText(range.end);
  }
  return text;
}

std::string DatesWords(const CalendarDate& first, const CalendarDate& last) {
  return DayNumber(first) == DayNumber(last) ? IsoDateText(first) : IsoDateText(first) + ".." + IsoDateText(last);
}

// conf.dat's limit, which a day without a limit rule takes; none when
// conf.dat sets none or cannot be read.
std::optional<std::int32_t> ConfLimit(VerbContext& context) {
  try {
    return DailyLimitOf(ReadFirstLine(context.system, context.paths.conf));
  } catch (const Error&) {
    return std::nullopt;
  }
}

// An account's day without a limit rule has none: conf.dat's limit is the
// computer's.
void WriteTable(VerbContext& context, const Rules& rules, std::optional<std::int32_t> conf_limit) {
  const bool chinese = context.chinese;
  const std::string from_conf = context.account.empty()
                                    ? LimitWords(conf_limit, chinese) + (chinese ? "（conf.dat）" : " (conf.dat)")
                                    : LimitWords(std::nullopt, chinese);
  context.out += Padded(chinese ? "日子" : "day", 12) + Padded(chinese ? "每日上限" : "daily limit", 22) +
                 (chinese ? "允许使用的时段" : "allowed hours") + "\n";
  for (const int day : kMondayFirst) {
    const std::string limit = rules.limits[day] ? LimitWords(rules.limits[day]->seconds, chinese) : from_conf;
    const std::string hours = rules.hours[day] ? HoursWords(*rules.hours[day]) : chinese ? "任何时间" : "any hour";
    context.out += Padded(DayName(day, chinese), 12) + Padded(limit, 22) + hours + "\n";
  }
  const std::optional<std::int32_t> week = rules.week ? rules.week->seconds : std::nullopt;
  context.out += Padded(chinese ? "每周" : "week", 12) + (week ? LimitWords(week, chinese) : chinese ? "不限" : "no budget") + "\n";

  // The dated rules not yet over, in the file's order within each kind.
  const std::int64_t today = DayNumber(context.now.date);
  std::string ahead;
  for (const DatedLimit& dated : rules.dated_limits) {
    if (DayNumber(dated.last) < today) continue;
    ahead += "  " + Padded(DatesWords(dated.first, dated.last), 24) + (chinese ? "每日上限 " : "limit ") +
             LimitWords(dated.limit.seconds, chinese) + "\n";
  }
  for (const DatedHours& dated : rules.dated_hours) {
    if (DayNumber(dated.last) < today) continue;
    ahead += "  " + Padded(DatesWords(dated.first, dated.last), 24) + (chinese ? "时段 " : "hours ") +
             HoursWords(dated.hours) + "\n";
  }
  if (!ahead.empty()) context.out += (chinese ? "这些日期另有规则：\n" : "on these dates instead:\n") + ahead;
}

// "accounts limited too: anna, ben (rules --account NAME shows each)".
void WriteAccountNames(VerbContext& context, const RulesFile& file) {
  if (file.accounts.empty()) return;
  std::string names;
  for (const AccountRules& account : file.accounts) {
    names += (names.empty() ? "" : context.chinese ? "、" : ", ") + account.name;
  }
  context.out += context.chinese ? "另有限制的账户：" + names + "（rules --account 名字 显示各自的规则）\n"
                                 : "accounts limited too: " + names + " (rules --account NAME shows each)\n";
  for (const AccountRules& account : file.accounts) {
    const std::string unknown = UnknownAccount(context, account.name);
    if (!unknown.empty()) context.out += unknown + "\n";
  }
}

// Today's "until HH:MM", where the caller may read the guard's grant.
std::optional<std::int32_t> TodaysUntil(VerbContext& context) {
  try {
    const std::optional<Grant> grant = ParseGrant(ReadSmallFile(context.system, context.paths.grant));
    if (grant && SameDay(grant->day, context.now.date)) return grant->until;
  } catch (const IoError&) {
  }
  return std::nullopt;
}

// Today's answer from the guard's figures: the rules' range and their time
// left asked apart, so that both can be said; what the guard published for
// the end it names is its own word.
TodayAnswer AnswerToday(VerbContext& context, const Rules& rules, const GuardStatus& status,
                        std::optional<std::int32_t> conf_limit) {
  const DaySwitch& change = context.now.day_switch;
  const DayMoment moment{context.now.date, context.now.seconds_into_day, {change.at, change.shift}, change.after};
  const DayUse use{status.total, status.week.value_or(status.total), status.extra, TodaysUntil(context)};

  Rules hours_only = rules;
  hours_only.limits = {};
  hours_only.week.reset();
  hours_only.dated_limits.clear();
  Rules limits_only = rules;
  limits_only.hours = {};
  limits_only.dated_hours.clear();
  const DayAnswer range = AnswerAt(hours_only, moment, use, std::nullopt);
  const DayAnswer limit = AnswerAt(limits_only, moment, use, conf_limit);

  TodayAnswer answer;
  answer.outside = range.end == DayEnd::kOutsideHours;
  answer.next_range_at = range.next_range_at;
  if (range.end == DayEnd::kRangeEnd) {
    answer.range_end = range.ends_at;
    answer.range_end_tomorrow = range.tomorrow;
  }
  if (limit.end != DayEnd::kNone) answer.left = limit.seconds_left;
  answer.left_is_week = limit.end == DayEnd::kWeekBudget;

  if (status.end == kEndOutside) answer.outside = true;
  if ((status.end == kEndLimit || status.end == kEndWeek) && status.left) {
    answer.left = *status.left;
    answer.left_is_week = status.end == kEndWeek;
  }
  if (status.end == kEndHours) {
    if (const std::optional<std::int32_t> ends_at = ParseClockText(status.ends_at)) {
      answer.range_end = *ends_at;
      answer.range_end_tomorrow = *ends_at < context.now.seconds_into_day;
    }
  }
  return answer;
}

}  // namespace

RulesCheck CheckRulesText(VerbContext& context, const std::string& name, const std::string& bytes) {
  const bool chinese = context.chinese;
  RulesCheck check;
  const RulesParse parse = ParseRulesFile(bytes);
  if (!parse.rules) {
    check.refused = true;
    check.problems = parse.errors;
    return check;
  }
  // A file the guard would take may still limit nobody: a name that
  // matches no account of this computer.
  for (const AccountRules& account : parse.rules->accounts) {
    try {
      const std::string unknown = UnknownAccountText(context.caller.accounts, account.name, chinese);
      if (unknown.empty()) continue;
      const std::string words = LimitsNobodyText(name, account.name, unknown, chinese);
      check.problems.push_back({HeaderLine(bytes, account.name), words});
      check.notes.push_back(words);
    } catch (const Error& error) {
      check.notes.push_back(name + ": [account " + account.name + "]: " +
                            (chinese ? "查不了账户：" : "cannot look the account up: ") + error.what());
    }
  }
  return check;
}

int RulesVerb(VerbContext& context, const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    if (arguments[0] != "--check") throw UsageError("unknown argument " + arguments[0]);
    if (arguments.size() != 2) throw UsageError(arguments.size() < 2 ? "--check needs a file" : "check one file");
    if (!context.account.empty()) throw UsageError("--check reads a whole file: give no --account");
    return CheckRules(context, arguments[1]);
  }
  const InForce in_force = ReadRulesInForce(context);
  const int code = in_force.refused ? kVerbFailed : 0;
  if (!in_force.rules) return code;

  const Rules* rules = &in_force.rules->computer;
  if (!context.account.empty()) {
    const auto& accounts = in_force.rules->accounts;
    const auto found = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const AccountRules& account) {
                                      return context.caller.account_key(account.name) ==
                                             context.caller.account_key(context.account);
                                    });
    // Named by the rules the guard keeps, not yet by these.
    if (found == accounts.end()) {
      context.out += context.chinese ? "这些规则没有账户 " + context.account + "\n"
                                     : "these rules have no account " + context.account + "\n";
      return kVerbFailed;
    }
    rules = &found->rules;
  }

  const FoundStatus found = FindGuardStatus(context);
  const std::optional<std::int32_t> conf_limit = context.account.empty() ? ConfLimit(context) : std::nullopt;
  WriteTable(context, *rules, conf_limit);
  if (context.account.empty()) WriteAccountNames(context, *in_force.rules);
  if (!found.status) {
    context.out += WhoseWords(context.account, context.chinese) + found.absent + "\n";
    return code;
  }
  context.out += TodayAnswerWords(AnswerToday(context, *rules, *found.status, conf_limit), context.chinese) + "\n";
  return code;
}

}  // namespace daylimit
