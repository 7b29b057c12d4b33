#include "guard/engine/guard.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "guard/engine/account_names.h"
#include "guard/files/account_paths.h"
#include "guard/files/grant.h"
#include "guard/time/calendar.h"
#include "guard/files/sealed_file.h"
#include "usage/date_text.h"
#include "usage/errors.h"
#include "usage/integer_text.h"
#include "usage/usage_clock.h"

namespace daylimit {

namespace {

std::int32_t Wrapped(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The folder of a file name, for the files beside the record.
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? "." : name.substr(0, slash);
}

GuardPaths PathsBeside(std::string conf_path, const std::string& record_path) {
  GuardPaths paths = GuardPathsIn(conf_path, FolderOf(record_path), "", {"status", "notice"});
  paths.record = record_path;
  return paths;
}

}  // namespace

Guard::Guard(System& system, GuardHost& host, std::string conf_path, std::string record_path)
    : Guard(system, host, PathsBeside(std::move(conf_path), record_path)) {}

Guard::Guard(System& system, GuardHost& host, GuardPaths paths)
    : system_(system),
      host_(host),
      paths_(std::move(paths)),
      book_(system, host, paths_),
      conf_failure_(host, paths_.conf),
      rules_failure_(host, paths_.rules),
      status_failure_(host, paths_.status),
      notice_failure_(host, paths_.notice),
      request_failure_(host, "shutdown"),
      tick_failure_(host, "a step of the guard"),
      sessions_failure_(host, "the users' sessions") {}

void Guard::Start() {
  now_ = system_.UptimeMilliseconds();
  last_minute_ = now_;
  boot_id_ = host_.BootId();
  const GuardTime time = OwnTime();
  time_ = time;
  day_ = time.date;
  try {
    host_.MakeStateFolder();
  } catch (const Error& error) {
    book_.RecordFailed(error.what());
  }

  // Today's record goes on from its save: at the save's uptime in the same
  // boot; in another boot, or for an older guard's record, from the boot.
  // Another day's record leaves only what came after midnight, on top of
  // what the history already holds for today (a clock set back to a day
  // that was counted).
  const std::optional<GuardRecord> record = book_.LoadRecord();
  book_.LoadHistory();
  const bool same_boot = record && !record->boot_id.empty() && record->boot_id == boot_id_;
  const std::uint32_t saved_at = same_boot ? record->uptime_milliseconds : 0;
  base_uptime_ = now_;
  base_total_ = std::min<std::int32_t>(time.seconds_into_day, Wrapped(Since(saved_at) / 1000));
  usage_.RecordLine = record ? record->line : std::string();
  bool carried = false;
  if (record && IsTodaysRecord(usage_, DateText(day_))) {
    try {
      base_total_ = ReadCarriedSeconds(usage_);
      base_uptime_ = saved_at;
      carried = true;
    } catch (const ConvertError& error) {
      book_.RecordFailed(error.what());
    }
  }
  if (const std::optional<std::int32_t> counted = book_.HistoryTotal(day_); counted && !carried) {
    base_total_ = Wrapped(static_cast<std::uint32_t>(base_total_) + static_cast<std::uint32_t>(*counted));
    host_.Info("the history holds " + IntegerText(*counted) + " s for today already");
  }
  usage_.TotalSeconds = Total();
  host_.Info("started: " + IntegerText(usage_.TotalSeconds) + " s today" +
             (same_boot ? " (the same boot as the last save)" : "") + ", from " + paths_.record);

  // The last good limit holds until conf.dat says otherwise.
  limit_ = record ? record->limit : std::nullopt;
  if (limit_) host_.Info("last good daily limit: " + IntegerText(*limit_) + " s");
  ReadLimit();
  LoadRulesInForce();
  ReadRules();
  SayUnknownAccounts();
  LookAtSessions();
  FollowAccounts();
  book_.ReadGrant(day_);
  // Points already passed are not told again: a start with 3 minutes left
  // gives only the last warning.
  last_left_ = SecondsLeft().value_or(INT64_MAX);
  // Saved at once: the record and the history take their space now, while
  // there is space, and the record knows this boot.
  Save();
}

void Guard::Count() {
  const std::uint32_t previous = now_;
  now_ = system_.UptimeMilliseconds();
  usage_.TotalSeconds = Total();
  LookAtSessions();
  const GuardTime time = OwnTime();
  time_ = time;
  if (SameDay(time.date, day_)) return;

  // Midnight: of the use since the last look, only what came after it is
  // the new day's.
  const std::int32_t since_midnight =
      std::min<std::int32_t>(time.seconds_into_day, Wrapped((now_ - previous) / 1000));
  const std::int32_t old_total = Wrapped(static_cast<std::uint32_t>(usage_.TotalSeconds) - since_midnight);
  SaveAs(day_, old_total);
  host_.Info(DateText(day_) + " ended at " + IntegerText(old_total) + " s; " + DateText(time.date) +
             " begins");
  day_ = time.date;
  Recount(since_midnight);
  // Yesterday's extra time is over, whatever grant.txt says; the new day's
  // warnings are all ahead.
  book_.EndGrant();
  book_.ReadGrant(day_);
  // The time left runs on across midnight (the rules' answer looks past
  // it), so the warnings given before it are not given again.
  // The status follows at the end of the tick, after any request.
  SaveAs(day_, usage_.TotalSeconds);
}

GuardTime Guard::OwnTime() {
  std::optional<std::int64_t> stepped;
  const GuardTime time = clock_steps_.Look(host_.LocalTime(), stepped);
  if (stepped) {
    host_.Info("the clock was stepped by " + std::string(*stepped > 0 ? "+" : "") + IntegerText(*stepped) +
               " s: left out, the guard's day moves only with the time that passes (" +
               IntegerText(clock_steps_.offset()) + " s left out in all)");
  }
  return time;
}

void Guard::Recount(std::int32_t total) {
  base_total_ = total;
  base_uptime_ = now_;
  usage_.TotalSeconds = total;
}

void Guard::Tick() {
  Count();
  // A grant is read at every step: the host wakes the loop when it changes.
  // The history has it at once.
  if (book_.ReadGrant(day_)) SaveAs(day_, usage_.TotalSeconds);
  // The request comes before the read of conf.dat, which may wait, and
  // before anything a user can read is published.
  EnforceWhenDue();
  WarnWhenDue();
  const bool minute = Since(last_minute_) >= kMinuteMilliseconds;
  const bool limit_changed = (minute || LimitDue()) && ReadLimit();
  // The rules at every step, like the grant: a change counts at once.
  const bool rules_changed = ReadRules();
  if (rules_changed) SayUnknownAccounts();
  if (rules_changed || limit_changed) {
    EnforceWhenDue();
    WarnWhenDue();
    FollowAccounts();
  }
  for (const std::unique_ptr<AccountGuard>& account : accounts_)
    account->Step(TakeStep(account->name()), RulesOf(account->name()));
  if (minute) {
    last_minute_ = now_;
    SaveAs(day_, usage_.TotalSeconds);
    for (const std::unique_ptr<AccountGuard>& account : accounts_) account->SaveIfCounted();
  }
  PublishStatus();
}

void Guard::LookAtSessions() {
  if (!rules_ || rules_->accounts.empty()) return;
  try {
    sessions_ = host_.Sessions();
    for (UserSession& session : sessions_) session.account = host_.AccountKey(session.account);
    sessions_failure_.Succeeded();
  } catch (const Error& error) {
    // The last sessions known go on counting: a list that cannot be had
    // stops no one's count.
    sessions_failure_.Failed(error.what() + std::string("; the last sessions known stay"));
  }
  use_.Look(now_, sessions_);
}

void Guard::FollowAccounts() {
  const std::vector<AccountRules> none;
  const std::vector<AccountRules>& named = rules_ ? rules_->accounts : none;
  for (auto it = accounts_.begin(); it != accounts_.end();) {
    const bool kept = std::any_of(named.begin(), named.end(), [&](const AccountRules& account) {
      return host_.AccountKey(account.name) == host_.AccountKey((*it)->name());
    });
    if (kept) {
      ++it;
      continue;
    }
    (*it)->Stop(TakeStep((*it)->name()), Rules());
    host_.Info("account " + (*it)->name() + ": no longer limited");
    it = accounts_.erase(it);
  }
  for (const AccountRules& account : named) {
    if (this->account(account.name)) continue;
    TakeStep(account.name);  // use before its rules came counts for nothing
    accounts_.push_back(
        std::make_unique<AccountGuard>(system_, host_, account.name, AccountPaths(paths_, account.name), day_));
    accounts_.back()->Start(StepOf(account.name), boot_id_, account.rules);
  }
}

void Guard::SayUnknownAccounts() {
  if (!rules_) return;
  const AccountDirectory directory{[this](const std::string& name) { return host_.FindAccount(name); },
                                   [this] { return host_.AccountNames(); }};
  for (const AccountRules& account : rules_->accounts) {
    try {
      const std::string unknown = UnknownAccountText(directory, account.name);
      if (!unknown.empty()) host_.Failure(LimitsNobodyText(paths_.rules, account.name, unknown));
    } catch (const Error& error) {
      host_.Failure(paths_.rules + ": cannot look up the account " + account.name + ": " + error.what());
    }
  }
}

AccountStep Guard::TakeStep(const std::string& account) {
  AccountStep step = StepOf(account);
  step.used = use_.Take(host_.AccountKey(account));
  return step;
}

AccountStep Guard::StepOf(const std::string& account) const {
  const std::string key = host_.AccountKey(account);
  AccountStep step;
  step.time = time_;
  step.now = now_;
  step.in_use = use_.in_use().count(key) > 0;
  for (const UserSession& session : sessions_)
    if (session.account == key) step.sessions.push_back(session.id);
  return step;
}

const Rules& Guard::RulesOf(const std::string& account) const {
  static const Rules kNone;
  if (!rules_) return kNone;
  for (const AccountRules& named : rules_->accounts)
    if (host_.AccountKey(named.name) == host_.AccountKey(account)) return named.rules;
  return kNone;
}

const AccountGuard* Guard::account(const std::string& name) const {
  for (const std::unique_ptr<AccountGuard>& account : accounts_)
    if (host_.AccountKey(account->name()) == host_.AccountKey(name)) return account.get();
  return nullptr;
}

bool Guard::LimitDue() const { return limit_unknown_ && Since(last_conf_read_) >= kConfAgainMilliseconds; }

void Guard::Stop() {
  Count();
  SaveAs(day_, usage_.TotalSeconds);
  for (const std::unique_ptr<AccountGuard>& account : accounts_)
    account->Stop(TakeStep(account->name()), RulesOf(account->name()));
  PublishStatus(false);
  host_.Info("stopped: " + IntegerText(usage_.TotalSeconds) + " s today");
}

const Rules& Guard::ComputerRules() const {
  static const Rules kNone;
  return rules_ ? rules_->computer : kNone;
}

DayMoment Guard::Moment() const {
  return {day_, time_.seconds_into_day, {time_.day_switch.at, time_.day_switch.shift}, time_.day_switch.after};
}

DayAnswer Guard::Answer() const {
  const DayMoment moment = Moment();
  const DayUse use{usage_.TotalSeconds, WeekUsed(), book_.extra(), book_.until()};
  return AnswerAt(ComputerRules(), moment, use, limit_);
}

std::optional<std::int32_t> Guard::TodaysLimit() const {
  return PlanOf(ComputerRules(), day_, limit_).limit;
}

std::int32_t Guard::WeekUsed() const { return book_.WeekUsed(day_, usage_.TotalSeconds); }

std::string Guard::EndWords(const DayAnswer& answer) const {
  if (answer.tomorrow) {
    switch (answer.end) {
      case DayEnd::kWeekBudget: return "the week's budget, after midnight";
      case DayEnd::kRangeEnd: return "the allowed hours' end at " + ClockText(answer.ends_at) + " tomorrow";
      default: return "tomorrow's limit";
    }
  }
  switch (answer.end) {
    case DayEnd::kWeekBudget: return "the week's budget";
    case DayEnd::kRangeEnd: return "the allowed hours' end at " + ClockText(answer.ends_at);
    case DayEnd::kOutsideHours: return "outside the allowed hours";
    default: return "limit of " + IntegerText(TodaysLimit().value_or(0)) + " s";
  }
}

std::uint32_t Guard::MillisecondsToNextTick() const {
  std::uint32_t wait = Left(last_minute_, kMinuteMilliseconds);
  if (limit_unknown_) wait = std::min(wait, Left(last_conf_read_, kConfAgainMilliseconds));
  if (rules_gone_since_) wait = std::min(wait, kRulesAgainMilliseconds);
  if (end_began_) {
    if (Since(*end_began_) < kForcedAfterMilliseconds) {
      wait = std::min(wait, kForcedAfterMilliseconds - Since(*end_began_));
      if (!warned_) wait = std::min(wait, Left(last_attempt_, RequestAgain()));
    } else {
      wait = std::min(wait, last_forced_ ? Left(*last_forced_, RequestAgain()) : 0);
    }
  } else if (const std::optional<std::int64_t> left = SecondsLeft()) {
    // The total gains one at each whole second of the uptime; the next
    // warning comes before the limit.
    const std::int64_t seconds = *left - NextWarningAt(*left).value_or(0);
    const std::int64_t until = std::max<std::int64_t>(seconds * 1000 - Since(base_uptime_) % 1000, 0);
    wait = static_cast<std::uint32_t>(std::min<std::int64_t>(wait, until));
  }
  // Midnight, on its second: the new day, whose time may call an end off
  // within a request's grace.
  const std::int64_t midnight = SecondsToMidnight(Moment()) * 1000;
  wait = static_cast<std::uint32_t>(std::min<std::int64_t>(wait, std::max<std::int64_t>(midnight, 0)));
  for (const std::unique_ptr<AccountGuard>& account : accounts_) {
    if (const std::optional<std::uint32_t> next =
            account->MillisecondsToNext(StepOf(account->name()), RulesOf(account->name()))) {
      wait = std::min(wait, *next);
    }
  }
  return std::max<std::uint32_t>(wait, 1);
}

int Guard::Run() {
  try {
    Start();
  } catch (const std::exception& error) {
    host_.Failure(std::string("cannot start: ") + error.what());
    return 1;
  }
  for (;;) {
    // After a failed tick, the next comes a second later.
    std::uint32_t wait = 1000;
    try {
      Tick();
      tick_failure_.Succeeded();
      wait = MillisecondsToNextTick();
    } catch (const std::exception& error) {
      tick_failure_.Failed(error.what());
    }
    try {
      if (host_.WaitForStop(wait)) break;
    } catch (const std::exception& error) {
      host_.Failure(std::string("cannot wait for a stop: ") + error.what());
      return 1;
    }
  }
  try {
    Stop();
  } catch (const std::exception& error) {
    host_.Failure(std::string("cannot stop cleanly: ") + error.what());
    return 1;
  }
  return 0;
}

bool Guard::ReadLimit() {
  last_conf_read_ = now_;
  // Not knowing the limit is never taken for "no limit": with no last good
  // one, conf.dat is read again every few seconds until it answers.
  const std::string stays = limit_ ? "the last good limit stays"
                                   : "no limit is known yet; read again every " +
                                         IntegerText(kConfAgainMilliseconds / 1000) + " s";
  std::optional<std::int32_t> limit = limit_;
  limit_unknown_ = false;
  try {
    const std::optional<std::string> line = host_.ReadFirstLineWithin(paths_.conf, kConfWaitMilliseconds);
    if (!line) {
      conf_failure_.Failed("no answer within " + IntegerText(kConfWaitMilliseconds / 1000) + " s; " + stays);
      limit_unknown_ = !limit_;
      return false;
    }
    limit = DailyLimitOf(*line);
    conf_failure_.Succeeded();
  } catch (const IoError& error) {
    conf_failure_.Failed(error.what() + (error.missing() ? std::string() : "; " + stays));
    limit_unknown_ = !limit_ && !error.missing();
    // A conf.dat that is gone (only an administrator can remove it) sets no
    // limit. One that cannot be read just now, say held open by another
    // program, leaves the last good limit in force: holding the file must
    // not lift the limit.
    if (error.missing()) limit.reset();
  } catch (const ConvertError& error) {
    conf_failure_.Failed(error.what());
    limit.reset();
  }
  if (limit == limit_) return false;
  limit_ = limit;
  host_.Info(limit_ ? "daily limit: " + IntegerText(*limit_) + " s" : std::string("no daily limit: nothing is enforced"));
  return true;
}

bool Guard::ReadRules() {
  std::optional<std::string> bytes;  // none: the file is missing
  try {
    bytes = host_.ReadWholeWithin(paths_.rules, kConfWaitMilliseconds);
    if (!bytes) {
      rules_failure_.Failed("no answer within " + IntegerText(kConfWaitMilliseconds / 1000) +
                            " s; the rules in force stay");
      return false;
    }
  } catch (const IoError& error) {
    if (!error.missing()) {
      rules_failure_.Failed(error.what() + std::string("; the rules in force stay"));
      return false;
    }
  }
  rules_failure_.Succeeded();
  // `install` and editors replace the file by removing it first, and a new
  // file is empty until written: a file gone for a moment and back is a
  // change of the rules, not "no rules", and the accounts it keeps keep
  // their day.
  const bool gone = !bytes || bytes->empty();
  if (gone && rules_ && !(rules_ == ParseRulesFile("").rules)) {
    if (!rules_gone_since_) {
      rules_gone_since_ = now_;
      host_.Info(paths_.rules + (bytes ? " is empty" : " is gone") + ": the rules in force stay unless it stays so " +
                 IntegerText(kRulesGoneMilliseconds / 1000) + " s");
    }
    if (Since(*rules_gone_since_) < kRulesGoneMilliseconds) return false;
  } else if (rules_gone_since_) {
    host_.Info(paths_.rules + " is back");
  }
  rules_gone_since_.reset();
  if (!bytes) {
    // Only an administrator can remove it: no rules, conf.dat's limit.
    rules_read_.clear();
    rules_problem_.clear();
    return SetRules(std::nullopt);
  }
  if (*bytes == rules_read_ && !rules_read_.empty()) return false;
  rules_read_ = *bytes;
  const RulesParse parse = ParseRulesFile(*bytes);
  if (!parse.rules) {
    // A parent's typo lifts nothing: the whole file is refused.
    std::string why;
    for (const RulesLine& line : parse.errors) why += "\n  " + RulesLineText(line);
    rules_problem_ = RulesLineText(parse.errors.front());
    host_.Failure(paths_.rules + " refused, the rules in force stay:" + why);
    return false;
  }
  rules_problem_.clear();
  return SetRules(parse.rules);
}

void Guard::LoadRulesInForce() {
  try {
    const RulesParse kept = ParseRulesFile(ReadSmallFile(system_, paths_.rules_in_force));
    if (kept.rules) rules_ = kept.rules;
  } catch (const IoError& error) {
    if (!error.missing()) rules_failure_.Failed(error.what());
  }
}

bool Guard::SetRules(std::optional<RulesFile> rules) {
  if (rules == rules_) return false;
  rules_ = std::move(rules);
  host_.Info(rules_ ? "rules in force: " + paths_.rules : std::string("no rules: conf.dat's limit at any hour"));
  try {
    system_.ReplaceFileContents(paths_.rules_in_force, rules_ ? FormatRulesFile(*rules_) : std::string());
  } catch (const Error& error) {
    book_.RecordFailed(error.what());
  }
  return true;
}

void Guard::EnforceWhenDue() {
  const std::optional<std::int64_t> left = SecondsLeft();
  if (!left || *left > 0) {
    if (end_began_) {
      host_.Info("time left again: the end is called off");
      if (warned_) CallOff();
    }
    end_began_.reset();
    warned_ = false;
    last_forced_.reset();
    held_ = false;
    return;
  }
  if (!end_began_) {
    // The total at the limit reaches the disk before anything else; the
    // status, which users can read, only after the request.
    end_began_ = now_;
    SaveAs(day_, usage_.TotalSeconds);
    Request(false);
  } else if (Since(*end_began_) >= kForcedAfterMilliseconds) {
    if (!last_forced_ || Since(*last_forced_) >= RequestAgain()) Request(true);
  } else if (!warned_ && Since(last_attempt_) >= RequestAgain()) {
    Request(false);
  }
}

void Guard::CallOff() {
  try {
    host_.CancelPowerOff();
    request_failure_.Succeeded();
    host_.Info("the pending shutdown is cancelled");
  } catch (const Error& error) {
    request_failure_.Failed(std::string("the cancel failed: ") + error.what());
  }
}

void Guard::WarnWhenDue() {
  const std::int64_t left = SecondsLeft().value_or(INT64_MAX);
  if (const std::optional<Warning> warning = WarningCrossed(last_left_, left)) Warn(*warning);
  last_left_ = left;
}

void Guard::Warn(const Warning& warning) {
  const DayAnswer answer = Answer();
  const GuardNotice notice{IntegerText(Wrapped(now_)) + "-" + IntegerText(Wrapped(++notices_)),
                           day_,
                           warning.minutes,
                           warning.last,
                           time_.utc_seconds,
                           EndName(answer),
                           answer.end == DayEnd::kRangeEnd ? ClockText(answer.ends_at) : std::string(),
                           "",
                           "",
                           ""};
  host_.Info("warned: " + IntegerText(warning.minutes) + " min left before " + EndWords(answer));
  try {
    host_.Publish(paths_.notice, FormatGuardNotice(notice));
    notice_failure_.Succeeded();
  } catch (const Error& error) {
    notice_failure_.Failed(error.what());
  }
  try {
    host_.Notify(notice, WarningText(warning.minutes, notice.end, notice.ends_at));
  } catch (const Error& error) {
    host_.Failure(std::string("the warning could not be sent: ") + error.what());
  }
}

void Guard::Request(bool forced) {
  const PowerOffRequest request{forced ? std::string() : EndTextOf(Answer()), forced ? 0 : kGraceSeconds, forced};
  last_attempt_ = now_;
  if (forced) last_forced_ = now_;
  try {
    host_.RequestPowerOff(request);
  } catch (const PowerOffHeld& error) {
    held_ = true;
    request_failure_.Failed(std::string(forced ? "the forced power-off was refused: " : "the request was refused: ") +
                            error.what() + "; asked again in " + IntegerText(kHeldAgainMilliseconds / 1000) + " s");
    return;
  } catch (const Error& error) {
    held_ = false;
    request_failure_.Failed(std::string(forced ? "the forced power-off failed: " : "the request failed: ") +
                            error.what());
    return;
  }
  held_ = false;
  request_failure_.Succeeded();
  if (forced) {
    host_.Info("still running " + IntegerText(Wrapped(Since(*end_began_) / 1000)) +
               " s after the limit: forced power-off requested");
  } else {
    warned_ = true;
    host_.Info(EndWords(Answer()) + " reached at " + IntegerText(usage_.TotalSeconds) +
               " s: shutdown requested, power-off in " + IntegerText(kGraceSeconds) + " s");
  }
}

void Guard::Save() {
  SaveAs(day_, usage_.TotalSeconds);
  PublishStatus();
}

void Guard::SaveAs(const CalendarDate& day, std::int32_t total) {
  try {
    host_.MakeStateFolder();
  } catch (const Error& error) {
    book_.RecordFailed(error.what());
    return;
  }
  book_.Save({DateText(day) + "*" + IntegerText(total), boot_id_, now_, limit_}, day, total,
             PlanOf(ComputerRules(), day, limit_).limit);
}

void Guard::PublishStatus(bool running) {
  const DayAnswer answer = Answer();
  const GuardStatus status{day_,
                           usage_.TotalSeconds,
                           TodaysLimit(),
                           book_.extra(),
                           answer.seconds_left,
                           end_began_.has_value(),
                           running,
                           time_.utc_seconds,
                           WeekUsed(),
                           EndName(answer),
                           answer.end == DayEnd::kRangeEnd ? ClockText(answer.ends_at) : std::string(),
                           rules_problem_,
                           "",
                           "",
                           boot_id_,
                           now_,
                           NextMidnightUtc(time_.utc_seconds, time_.seconds_into_day, time_.day_switch)};
  try {
    host_.Publish(paths_.status, FormatGuardStatus(status));
    status_failure_.Succeeded();
  } catch (const Error& error) {
    status_failure_.Failed(error.what());
  }
}

std::string Guard::DateText(const CalendarDate& day) { return RenderDateText(system_.ShortDateFormat(), day); }

}  // namespace daylimit
