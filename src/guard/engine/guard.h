// The guard: the daily limit enforced from where a child's account cannot
// reach it, a root daemon or a Windows service beside the status window.
//
// It is the loop that reads the time, conf.dat, the rules and the users'
// sessions and steps its keepers (day_keeper.h): the computer's, whose end
// asks for the power-off (end_actions.h), and one for each account the
// rules name. The computer's total is the uptime in seconds plus the
// seconds carried from its own record. Once a minute it reads the parent's
// conf.dat, on a thread that a held file cannot stall, and saves its record
// in place. At the limit it
// first makes the request the child knows, the warning and a minute's
// grace; if the computer still runs 30 s after that minute, it powers off at
// once with a request no user can cancel, again every 30 s while it still
// runs; a request that another shutdown holds back (a user's own, held open
// or scheduled again) is made again within seconds. Its day is the date in its own time zone: at midnight the old day's
// total is saved under the old date and the new day counts from midnight;
// only the passing of time brings midnight, a stepped clock is logged and
// left out (clock_steps.h).
// A restart within the same boot goes on from the saved total plus only the
// time since that save. Failures go to the host's log, each once for as
// long as it lasts.
//
// Extra time a parent grants for today (grant.txt) adds to the limit; a
// grant that lifts the total below the limit after the end has begun calls
// the warned request off. 15, 5 and 1 minute before the limit it warns the
// person at the computer, once at each point crossed. It publishes its
// status at every step for every user to read, and a notice at each
// warning; each day's figures go to its history.
//
// A child's request for more time is the desk's (channel/request_desk.h);
// the loop tells each answer to the one who asked, in his own notice file
// (kinds yes and no) and in his sessions where the host can, whether the
// rules limit his account or not.
//
// Between its steps it sleeps until the next one is due: the total reaches
// the limit and each warning at a moment known in advance, so a computer
// that is not near its limit wakes the guard once a minute, and at its
// midnight, when the new day begins on its second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "guard/engine/day_keeper.h"
#include "guard/engine/day_rules.h"
#include "guard/engine/end_actions.h"
#include "guard/engine/failure_log.h"
#include "guard/engine/guard_host.h"
#include "guard/engine/session_use.h"
#include "guard/files/guard_paths.h"
#include "guard/files/guard_record.h"
#include "guard/files/rules_file.h"
#include "guard/requests/time_request.h"
#include "guard/time/clock_steps.h"
#include "guard/time/guard_time.h"
#include "usage/system.h"
#include "usage/usage_state.h"

namespace daylimit {

class Guard {
 public:
  // The minute's steps: conf.dat read, the record saved.
  static constexpr std::uint32_t kMinuteMilliseconds = 60 * 1000;
  // The computer's end (end_actions.h).
  static constexpr std::uint32_t kGraceSeconds = PowerOffEnd::kGraceSeconds;
  static constexpr std::uint32_t kForcedAfterMilliseconds = PowerOffEnd::kForcedAfterMilliseconds;
  // How long a tick waits for conf.dat before the last good limit stays.
  static constexpr std::uint32_t kConfWaitMilliseconds = 3 * 1000;
  // While no limit is known and conf.dat cannot be read, it is read again
  // this often rather than once a minute.
  static constexpr std::uint32_t kConfAgainMilliseconds = 5 * 1000;
  // A rules file that is gone or empty is taken for "no rules" only once it
  // has stayed so this long: `install` and editors replace it by removing
  // it first. Meanwhile it is read again every second.
  static constexpr std::uint32_t kRulesGoneMilliseconds = 10 * 1000;
  static constexpr std::uint32_t kRulesAgainMilliseconds = 1000;

  Guard(System& system, GuardHost& host, GuardPaths paths);
  // conf_path: the parent's conf.dat; record_path: record.txt in the
  // guard's state folder, and every other file of the guard beside it.
  Guard(System& system, GuardHost& host, std::string conf_path, std::string record_path);

  // Carries the record and reads the limit; the first tick follows.
  void Start();
  // Today's total, a new day, the end when due, the minute's read and save.
  void Tick();
  // The wait after a tick until the next step is due.
  std::uint32_t MillisecondsToNextTick() const;
  // Saves the total, at a service stop, a system shutdown or a signal.
  void Stop();
  // Start, then a tick whenever one is due until the host says stop, then
  // Stop. A tick that fails is logged and the loop goes on; the exit code is
  // not 0 only when the guard cannot go on, so that the service manager
  // starts it again.
  int Run();
  // Where each tick takes the answers to tell (RequestDesk's
  // TakeAnswersToTell): each once. None set: nothing to tell.
  void TellAnswersFrom(std::function<std::vector<TimeRequest>()> take) { take_answers_ = std::move(take); }

  const UsageState& usage() const { return usage_; }
  // The account named in the rules in force, if any.
  const DayKeeper* account(const std::string& name) const;
  std::optional<std::int32_t> limit() const { return limit_; }
  std::int32_t extra() const { return computer_.extra(); }

 private:
  // An account's keeper and its end.
  struct Account {
    Account(System& system, GuardHost& host, const std::string& name, const GuardPaths& paths,
            const CalendarDate& day)
        : end(host, name), keeper(system, host, name, paths, DayCount::kSessions, end, day) {}
    SessionsEnd end;
    DayKeeper keeper;
  };

  // The uptime, the sessions and the time; the computer's count, and at a
  // new date the old day saved and the new one counted from midnight.
  void Count();
  // The users' sessions now, and each account's use since the last look;
  // only while the rules name an account.
  void LookAtSessions();
  // A keeper for each account the rules in force name, started at the
  // rules' change; one no longer named is stopped.
  void FollowAccounts();
  // Logs each account the rules name that the computer does not have,
  // with the name the parent most likely meant.
  void SayUnknownAccounts();
  // The computer's step: all of its time is use.
  KeeperStep ComputerStep() const;
  // What the account's keeper is given; TakeStep with its use since its
  // last step, which is then counted.
  KeeperStep StepOf(const std::string& account) const;
  KeeperStep TakeStep(const std::string& account);
  const Rules& RulesOf(const std::string& account) const;
  // The host's local time, less any step of its clock while the guard runs.
  GuardTime OwnTime();
  // True when the limit changed.
  bool ReadLimit();
  // The parent's rules: read whole, taken only when the whole file parses;
  // a refused or unreadable file keeps the rules in force, and so does one
  // gone or empty for less than kRulesGoneMilliseconds. The rules in force
  // are kept beside the record.
  bool ReadRules();  // true when the rules in force changed
  void LoadRulesInForce();
  bool SetRules(std::optional<RulesFile> rules);
  // The computer's keeper takes the rules and the limit in force.
  void Ruled();
  // True when conf.dat is due to be read at this tick.
  bool LimitDue() const;
  // The record, the history and the status.
  void Save();
  void PublishStatus(bool running = true);
  DayMoment Moment() const;
  // The rules before any account's, or none.
  const Rules& ComputerRules() const;
  // Each answer taken since the last tick, told to its asker.
  void TellAnswers();

  std::uint32_t Since(std::uint32_t then) const { return now_ - then; }  // wraps with the counter
  std::uint32_t Left(std::uint32_t then, std::uint32_t interval) const {
    return Since(then) >= interval ? 0 : interval - Since(then);
  }

  System& system_;
  GuardHost& host_;
  const GuardPaths paths_;
  PowerOffEnd power_off_;
  DayKeeper computer_;
  FailureLog conf_failure_;
  FailureLog rules_failure_;
  FailureLog tick_failure_;
  FailureLog sessions_failure_;
  FailureLog answers_failure_;
  std::function<std::vector<TimeRequest>()> take_answers_;

  UsageState usage_;
  std::string boot_id_;
  std::optional<std::int32_t> limit_;
  // No limit known, and conf.dat could not be read at the last try.
  bool limit_unknown_ = false;
  std::uint32_t last_conf_read_ = 0;
  ClockSteps clock_steps_;
  GuardTime time_;  // this tick's, in the guard's own time
  // The rules in force; none: conf.dat's limit at any hour.
  std::optional<RulesFile> rules_;
  std::string rules_read_;     // the file's bytes at the last read that answered
  std::string rules_problem_;  // a refused file's first bad line, for the parent
  // Since when the file has been gone or empty while rules were in force.
  std::optional<std::uint32_t> rules_gone_since_;
  std::uint32_t now_ = 0;  // uptime of this tick, milliseconds
  std::uint32_t last_minute_ = 0;
  std::uint32_t counted_ = 0;  // the uptime the computer's keeper counted to

  // The accounts of the rules, and what their sessions do.
  std::vector<std::unique_ptr<Account>> accounts_;
  std::vector<UserSession> sessions_;
  UseCounter use_;
};

}  // namespace daylimit
