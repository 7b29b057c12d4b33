// daylimit-guard grant [AMOUNT] [--until HH:MM]: extra time for today only,
// added to what was granted today already, and use allowed from now until
// a later time today, in a gap between ranges too; each keeps what the
// other said today. An --until that would not move the end later is
// refused. grant.txt lies in
// the guard's own folder, so the system refuses anyone but root or an
// administrator; the running guard takes it within two seconds. With
// --account, the same for that account alone, in its own grant file.
#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "guard/cli/grant_amount.h"
#include "guard/engine/day_rules.h"
#include "guard/files/grant.h"
#include "guard/files/rules_file.h"
#include "guard/time/calendar.h"
#include "guard/files/guard_texts.h"
#include "guard/cli/guard_verbs.h"
#include "guard/files/sealed_file.h"
#include "usage/errors.h"

namespace daylimit {

namespace {

std::string Signed(std::int32_t seconds, bool chinese) {
  return (seconds > 0 ? "+" : "") + DurationWords(MinutesDown(seconds), chinese);
}

// The allowed hours in force for the caller's computer or --account: the
// parent's file, else the last good rules the guard keeps; none: any hour.
Rules HoursInForce(VerbContext& context) {
  std::optional<RulesFile> file;
  for (const std::string& path : {context.paths.rules, context.paths.rules_in_force}) {
    try {
      const RulesParse parse = ParseRulesFile(ReadSmallFile(context.system, path));
      if (parse.rules) {
        file = parse.rules;
        break;
      }
    } catch (const IoError& error) {
      if (error.missing() && path == context.paths.rules) break;
    }
  }
  Rules rules;
  if (file && context.account.empty()) rules = file->computer;
  if (file && !context.account.empty()) {
    for (const AccountRules& account : file->accounts) {
      if (context.caller.account_key(account.name) == context.caller.account_key(context.account)) rules = account.rules;
    }
  }
  // The hours alone: a limit may still end the day sooner, as it would anyway.
  rules.limits = {};
  rules.week.reset();
  rules.dated_limits.clear();
  return rules;
}

// The end of the allowed hours now, with today's "until" in force; none
// when use goes on past tomorrow.
DayAnswer HoursEnd(VerbContext& context, const Rules& hours, std::optional<std::int32_t> until) {
  const DaySwitch& change = context.now.day_switch;
  const DayMoment moment{context.now.date, context.now.seconds_into_day, {change.at, change.shift}, change.after};
  return AnswerAt(hours, moment, DayUse{0, 0, 0, until}, std::nullopt);
}

// Real seconds until the end; endless for none, nothing outside.
std::int64_t SecondsOf(const DayAnswer& answer) { return answer.seconds_left.value_or(INT64_MAX); }

}  // namespace

int GrantVerb(VerbContext& context, const std::vector<std::string>& arguments) {
  std::optional<std::string> amount_text;
  std::optional<std::int32_t> until;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--until") {
      if (i + 1 == arguments.size()) throw UsageError("--until needs a time, such as 21:30");
      if (until) throw UsageError("give --until once");
      until = ParseClockText(arguments[++i]);
      if (!until) throw UsageError("bad time '" + arguments[i] + "': give HH:MM, as in 21:30 (24:00 is midnight)");
      if (*until <= context.now.seconds_into_day) {
        throw UsageError(arguments[i] + " has passed already today: give a later time");
      }
    } else if (!amount_text) {
      amount_text = arguments[i];
    } else {
      throw UsageError("give one amount, such as 30m, not " + arguments[i]);
    }
  }
  if (!amount_text && !until) throw UsageError("give an amount, such as 30m, or --until HH:MM");
  const std::int32_t amount = amount_text ? ParseGrantAmount(*amount_text) : 0;
  const bool chinese = context.chinese;

  // The guard's folder is the system's: a refusal there, at the read or at
  // the write, is the caller's, not a fault.
  const auto refused = [&](const IoError& error) {
    context.err += chinese ? "daylimit-guard grant: 只有管理员（root）才能给额外时间（" + context.paths.grant + "：" +
                                 error.what() + "）\n"
                           : "daylimit-guard grant: only root or an administrator may grant extra time (" +
                                 context.paths.grant + ": " + error.what() + ")\n";
    return kVerbRefused;
  };

  std::int32_t today = 0;
  std::optional<std::int32_t> today_until;
  try {
    const std::optional<Grant> grant = ParseGrant(ReadSmallFile(context.system, context.paths.grant));
    if (grant && SameDay(grant->day, context.now.date)) {
      today = grant->seconds;
      today_until = grant->until;
    }
  } catch (const IoError& error) {
    if (error.code() == IoError::kAccessDenied) return refused(error);
    if (!error.missing()) {
      context.err += "daylimit-guard grant: " + context.paths.grant + ": " + error.what() + "\n";
      return kVerbFailed;
    }
  }
  // --until only ever moves the end later: one that would not is refused,
  // so that the verb never says it changed what it did not.
  std::optional<DayAnswer> until_end;
  if (until) {
    const Rules hours = HoursInForce(context);
    const DayAnswer before = HoursEnd(context, hours, today_until);
    until_end = HoursEnd(context, hours, until);
    if (SecondsOf(*until_end) <= SecondsOf(before)) {
      const std::string end =
          before.end == DayEnd::kRangeEnd ? ClockText(before.ends_at) + (before.tomorrow ? " tomorrow" : "") : "";
      context.err += "daylimit-guard grant: --until " + ClockText(*until) + " changes nothing: " +
                     (end.empty() ? std::string("today's allowed hours go on past midnight already")
                                  : "today's allowed hours already go on until " + end) +
                     "; --until only moves the end later (a negative amount, such as -30m, takes time back)\n";
      return kVerbUsage;
    }
  }
  const std::int32_t sum = today + amount;
  if (sum > kMostGrantSeconds || sum < -kMostGrantSeconds) {
    throw UsageError("bad amount '" + *amount_text + "': today's extra time would be " +
                     DurationWords(MinutesDown(sum), false) + ", more than 24 hours either way");
  }

  try {
    // NOTE: on Windows the file cannot be replaced while the guard reads it,
    // which it does as soon as it sees the folder change: that refusal is
    // over a moment later, a refusal of the caller is not. Three seconds of
    // tries outlast any read of the guard's.
    for (int attempt = 1;; ++attempt) {
      try {
        context.system.ReplaceFileContents(context.paths.grant, FormatGrant({context.now.date, sum, until ? until : today_until}));
        break;
      } catch (const IoError& error) {
        const bool held = error.code() == IoError::kAccessDenied || error.code() == IoError::kSharingViolation;
        if (!held || attempt == 30) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  } catch (const IoError& error) {
    if (error.code() == IoError::kAccessDenied) return refused(error);
    context.err += "daylimit-guard grant: " + context.paths.grant + ": " + error.what() + "\n";
    return kVerbFailed;
  }
  const std::string whose = WhoseWords(context.account, chinese);
  if (amount_text) {
    context.out += whose;
    context.out += chinese ? "今天的额外时间：" + Signed(amount, true) + "，共 " + DurationWords(MinutesDown(sum), true) +
                                 "，只到今天午夜\n"
                           : "extra time today: " + Signed(amount, false) + ", " +
                                 DurationWords(MinutesDown(sum), false) + " in all, until midnight\n";
  }
  if (until) {
    // The end the guard now keeps: a range that goes on after the time
    // given goes on.
    const bool ranged = until_end->end == DayEnd::kRangeEnd;
    context.out += whose + UntilWords(ranged ? until_end->ends_at : *until, ranged && until_end->tomorrow, chinese) + "\n";
  }
  return 0;
}

}  // namespace daylimit
