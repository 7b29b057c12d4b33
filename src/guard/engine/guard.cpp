#include "guard/engine/guard.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "guard/engine/account_names.h"
#include "guard/files/account_paths.h"
#include "guard/files/sealed_file.h"
#include "guard/time/calendar.h"
#include "usage/errors.h"
#include "usage/integer_text.h"
#include "usage/usage_clock.h"

namespace daylimit {

namespace {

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
      power_off_(host),
      computer_(system, host, "", paths_, DayCount::kUptime, power_off_, CalendarDate{}),
      conf_failure_(host, paths_.conf),
      rules_failure_(host, paths_.rules),
      tick_failure_(host, "a step of the guard"),
      sessions_failure_(host, "the users' sessions"),
      answers_failure_(host, "the answers to requests for more time") {}

void Guard::Start() {
  now_ = system_.UptimeMilliseconds();
  last_minute_ = now_;
  counted_ = now_;
  boot_id_ = host_.BootId();
  time_ = OwnTime();
  try {
    host_.MakeStateFolder();
  } catch (const Error& error) {
    computer_.book().RecordFailed(error.what());
  }

  const std::optional<GuardRecord> record = computer_.Load(ComputerStep(), boot_id_);
  usage_.RecordLine = record ? record->line : std::string();
  usage_.TotalSeconds = computer_.total();

  // The last good limit holds until conf.dat says otherwise.
  limit_ = record ? record->limit : std::nullopt;
  if (limit_) host_.Info("last good daily limit: " + IntegerText(*limit_) + " s");
  ReadLimit();
  LoadRulesInForce();
  ReadRules();
  Ruled();
  SayUnknownAccounts();
  LookAtSessions();
  FollowAccounts();
  computer_.book().ReadGrant(computer_.day());
  computer_.WarnFromHere();
  // Saved at once: the record and the history take their space now, while
  // there is space, and the record knows this boot.
  Save();
}

void Guard::Count() {
  now_ = system_.UptimeMilliseconds();
  LookAtSessions();
  time_ = OwnTime();
  // All of the uptime since the last count is the computer's, that of a
  // tick that failed before it too.
  KeeperStep step = ComputerStep();
  step.used = now_ - counted_;
  counted_ = now_;
  // At midnight the status follows at the end of the tick, after any
  // request.
  computer_.Count(step);
  usage_.TotalSeconds = computer_.total();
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

KeeperStep Guard::ComputerStep() const {
  KeeperStep step;
  step.time = time_;
  step.now = now_;
  step.in_use = true;
  return step;
}

void Guard::Ruled() { computer_.Rule(ComputerRules(), limit_); }

void Guard::Tick() {
  Count();
  computer_.ReadGrant();
  // The request comes before the read of conf.dat, which may wait, and
  // before anything a user can read is published.
  computer_.EnforceWhenDue(ComputerStep());
  computer_.WarnWhenDue();
  const bool minute = Since(last_minute_) >= kMinuteMilliseconds;
  const bool limit_changed = (minute || LimitDue()) && ReadLimit();
  // The rules at every step, like the grant: a change counts at once.
  const bool rules_changed = ReadRules();
  Ruled();
  if (rules_changed) SayUnknownAccounts();
  if (rules_changed || limit_changed) {
    computer_.EnforceWhenDue(ComputerStep());
    computer_.WarnWhenDue();
    FollowAccounts();
  }
  for (const std::unique_ptr<Account>& account : accounts_) {
    account->keeper.Rule(RulesOf(account->keeper.account()), std::nullopt);
    account->keeper.Step(TakeStep(account->keeper.account()));
  }
  if (minute) {
    last_minute_ = now_;
    computer_.Save();
    for (const std::unique_ptr<Account>& account : accounts_) account->keeper.SaveIfCounted();
  }
  // After the keepers' steps: a yes's grant is in the status the child's
  // notifier reads beside the answer.
  TellAnswers();
  PublishStatus();
}

void Guard::TellAnswers() {
  if (!take_answers_) return;
  std::vector<TimeRequest> answers;
  try {
    answers = take_answers_();
  } catch (const std::exception& error) {
    answers_failure_.Failed(error.what());
    return;
  }
  for (const TimeRequest& answer : answers) {
    const bool yes = answer.state == RequestState::kYes;
    GuardNotice notice;
    // Never an id of the account's warnings, which share the file.
    notice.id = "answer-" + std::to_string(answer.id) + "-" + std::to_string(now_);
    notice.date = time_.date;
    notice.minutes = yes ? answer.granted / 60 : 0;
    notice.at = time_.utc_seconds;
    notice.account = answer.asker;
    notice.kind = yes ? kNoticeYes : kNoticeNo;
    const std::string path = AccountPaths(paths_, answer.asker).notice;
    try {
      host_.Publish(path, FormatGuardNotice(notice));
      // NOTE: in Chinese, as the warnings are: the guard cannot know a
      // session's language; the Linux notifier words it in its own.
      host_.NotifyAccount(answer.asker, notice, AnswerWords(yes, answer.granted, true));
      answers_failure_.Succeeded();
    } catch (const std::exception& error) {
      answers_failure_.Failed(path + ": " + error.what());
    }
  }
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
    const std::string name = (*it)->keeper.account();
    const bool kept = std::any_of(named.begin(), named.end(), [&](const AccountRules& account) {
      return host_.AccountKey(account.name) == host_.AccountKey(name);
    });
    if (kept) {
      ++it;
      continue;
    }
    (*it)->keeper.Rule(Rules(), std::nullopt);
    (*it)->keeper.Stop(TakeStep(name));
    host_.Info("account " + name + ": no longer limited");
    it = accounts_.erase(it);
  }
  for (const AccountRules& account : named) {
    if (this->account(account.name)) continue;
    TakeStep(account.name);  // use before its rules came counts for nothing
    accounts_.push_back(
        std::make_unique<Account>(system_, host_, account.name, AccountPaths(paths_, account.name), computer_.day()));
    accounts_.back()->keeper.Rule(account.rules, std::nullopt);
    accounts_.back()->keeper.Start(StepOf(account.name), boot_id_);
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

KeeperStep Guard::TakeStep(const std::string& account) {
  KeeperStep step = StepOf(account);
  step.used = use_.Take(host_.AccountKey(account));
  return step;
}

KeeperStep Guard::StepOf(const std::string& account) const {
  const std::string key = host_.AccountKey(account);
  KeeperStep step;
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

const DayKeeper* Guard::account(const std::string& name) const {
  for (const std::unique_ptr<Account>& account : accounts_)
    if (host_.AccountKey(account->keeper.account()) == host_.AccountKey(name)) return &account->keeper;
  return nullptr;
}

bool Guard::LimitDue() const { return limit_unknown_ && Since(last_conf_read_) >= kConfAgainMilliseconds; }

void Guard::Stop() {
  Count();
  computer_.Save();
  for (const std::unique_ptr<Account>& account : accounts_) {
    account->keeper.Rule(RulesOf(account->keeper.account()), std::nullopt);
    account->keeper.Stop(TakeStep(account->keeper.account()));
  }
  PublishStatus(false);
  host_.Info("stopped: " + IntegerText(usage_.TotalSeconds) + " s today");
}

const Rules& Guard::ComputerRules() const {
  static const Rules kNone;
  return rules_ ? rules_->computer : kNone;
}

DayMoment Guard::Moment() const {
  return {computer_.day(), time_.seconds_into_day, {time_.day_switch.at, time_.day_switch.shift},
          time_.day_switch.after};
}

std::uint32_t Guard::MillisecondsToNextTick() const {
  std::uint32_t wait = Left(last_minute_, kMinuteMilliseconds);
  if (limit_unknown_) wait = std::min(wait, Left(last_conf_read_, kConfAgainMilliseconds));
  if (rules_gone_since_) wait = std::min(wait, kRulesAgainMilliseconds);
  if (const std::optional<std::uint32_t> next = computer_.MillisecondsToNext(ComputerStep())) {
    wait = std::min(wait, *next);
  }
  // Midnight, on its second: the new day, whose time may call an end off
  // within a request's grace.
  const std::int64_t midnight = SecondsToMidnight(Moment()) * 1000;
  wait = static_cast<std::uint32_t>(std::min<std::int64_t>(wait, std::max<std::int64_t>(midnight, 0)));
  for (const std::unique_ptr<Account>& account : accounts_) {
    if (const std::optional<std::uint32_t> next =
            account->keeper.MillisecondsToNext(StepOf(account->keeper.account()))) {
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
    computer_.book().RecordFailed(error.what());
  }
  return true;
}

void Guard::Save() {
  computer_.Save();
  PublishStatus();
}

void Guard::PublishStatus(bool running) {
  computer_.SetRulesProblem(rules_problem_);
  computer_.PublishStatus(running);
}

}  // namespace daylimit
