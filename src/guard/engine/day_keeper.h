// One limited day, the computer's or an account's: its count, its rules'
// answer, its warnings, its grant, its status and notice, and its end as a
// sequence of steps. What the end does, and how its people are told, is
// its owner's (EndActions): the computer's end asks for a power-off, an
// account's ends the account's sessions. The loop that owns the keepers
// (guard.h) reads the time, conf.dat, the rules and the sessions and gives
// each keeper its step.
//
// 15, 5 and 1 minute before its end the keeper warns, once at each point
// crossed. At the end it saves its total first, then its actions take
// their steps until time is left again (a grant, a changed rule, the next
// allowed range), which calls the end off. Its day is the guard's: at
// midnight the old day's total is saved under the old date and the new day
// counts only the use after it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guard/engine/day_book.h"
#include "guard/engine/day_rules.h"
#include "guard/engine/failure_log.h"
#include "guard/engine/guard_host.h"
#include "guard/files/guard_paths.h"
#include "guard/files/guard_record.h"
#include "guard/files/guard_status.h"
#include "guard/files/rules_file.h"
#include "guard/time/guard_time.h"
#include "usage/system.h"

namespace daylimit {

// What the loop knows at a step, for every keeper alike.
struct KeeperStep {
  GuardTime time;               // the guard's own time
  std::uint32_t now = 0;        // the guard's uptime, milliseconds
  std::int64_t used = 0;        // milliseconds used since the keeper's last step
  bool in_use = false;          // used now
  std::vector<std::string> sessions;  // an account's sessions now, used or not
};

// What counts as the day's use. The computer's is its uptime: every moment
// it runs, counted by the uptime's whole seconds, the time the guard was
// down within the same boot too. An account's is its sessions' use, as the
// guard saw it: the time the guard was down nobody saw.
enum class DayCount { kUptime, kSessions };

class DayKeeper;

// What a keeper's end does and how its people are told, given by its owner.
class EndActions {
 public:
  virtual ~EndActions() = default;
  // Tells the people the day limits (a warning, the end's notice): the
  // notice is published already.
  virtual void Tell(const GuardNotice& notice, const std::string& text) = 0;
  // A step of the keeper while its time is spent, the first one too (the
  // end has not begun then: keeper.ending() is false).
  virtual void Step(DayKeeper& keeper, const KeeperStep& step, const DayAnswer& answer) = 0;
  // Time is left again after the end began.
  virtual void CallOff() = 0;
  // The keeper stops: what the end kept is forgotten.
  virtual void Stopped() {}
  // The wait until the end's next step once it began; none while nothing is
  // due (the next session to come wakes the loop).
  virtual std::optional<std::uint32_t> MillisecondsToNext(std::uint32_t now, std::uint32_t began) const = 0;
};

class DayKeeper {
 public:
  // How a start waits for the last status published.
  static constexpr std::uint32_t kStatusWaitMilliseconds = 1000;

  // account: whose day, empty for the computer's; paths: its own files.
  DayKeeper(System& system, GuardHost& host, std::string account, const GuardPaths& paths, DayCount count,
            EndActions& actions, const CalendarDate& day);

  // The rules its answer takes, and conf.dat's limit (the computer's only).
  void Rule(const Rules& rules, std::optional<std::int32_t> limit);
  // The computer's rules file that was refused, for its status.
  void SetRulesProblem(std::string problem) { rules_problem_ = std::move(problem); }

  // Today's use so far from the record and the history: within the same
  // boot the record's total goes on (the computer's with the uptime since
  // its save, an account's with what its last status showed). Returns the
  // record.
  std::optional<GuardRecord> Load(const KeeperStep& step, const std::string& boot_id);
  // An account's start: Load, the grant, its warnings from here, saved and
  // published.
  void Start(const KeeperStep& step, const std::string& boot_id);
  // An account's step: its use, the grant, the end and the warnings, its
  // status.
  void Step(const KeeperStep& step);
  // The use since the last step; at a new date the old day saved and the
  // new one counted from midnight.
  void Count(const KeeperStep& step);
  // Reads the grant; saved when it changed.
  void ReadGrant();
  // Points already passed are not told again: a start with 3 minutes left
  // gives only the last warning.
  void WarnFromHere() { last_left_ = Answer().seconds_left.value_or(INT64_MAX); }
  void EnforceWhenDue(const KeeperStep& step);
  void WarnWhenDue();
  // The sessions of this step, which the next step's new ones are told from.
  void Saw(const KeeperStep& step) { sessions_ = std::set<std::string>(step.sessions.begin(), step.sessions.end()); }
  // The record and the history.
  void Save() { SaveAs(day_, total()); }
  void SaveAs(const CalendarDate& day, std::int32_t total);
  // Only when the total moved since the last save, so that an account away
  // from the computer costs no disk wait.
  void SaveIfCounted();
  void PublishStatus(bool running = true);
  // An account's stop: counted, saved, its end forgotten, its status says
  // it stopped.
  void Stop(const KeeperStep& step);
  // The wait until the keeper's next step is due; none while nothing of it
  // is due.
  std::optional<std::uint32_t> MillisecondsToNext(const KeeperStep& step) const;

  // The rules' answer now: which end comes first and the seconds left.
  DayAnswer Answer() const;
  std::optional<std::int32_t> TodaysLimit() const;
  // "limit of 3600 s", "the week's budget", "the allowed hours' end at 21:00".
  std::string EndWords(const DayAnswer& answer) const;
  // Publishes the notice and tells the people.
  void Tell(GuardNotice notice, const DayAnswer& answer, const std::string& text);
  // The end begins at this step; saved first, unless saved is false (a
  // session that came while the time was spent begins it).
  void BeginEnd(bool save = true);

  const std::string& account() const { return account_; }
  // "account anna: ", how its log lines begin; empty for the computer.
  const std::string& who() const { return who_; }
  std::int32_t total() const { return static_cast<std::int32_t>(used_ / 1000); }
  std::int32_t extra() const { return book_.extra(); }
  const CalendarDate& day() const { return day_; }
  std::uint32_t now() const { return now_; }
  bool ending() const { return end_began_.has_value(); }
  std::uint32_t began() const { return end_began_.value_or(now_); }
  // The sessions at the last step.
  const std::set<std::string>& sessions() const { return sessions_; }
  DayBook& book() { return book_; }
  const std::string& record_path() const { return paths_.record; }

 private:
  std::optional<GuardStatus> LastStatus();
  std::string DateText(const CalendarDate& day) const;

  System& system_;
  GuardHost& host_;
  const std::string account_;
  const std::string who_;
  const GuardPaths paths_;
  const DayCount count_;
  EndActions& actions_;
  DayBook book_;
  FailureLog status_failure_;
  FailureLog notice_failure_;

  Rules rules_;
  std::optional<std::int32_t> limit_;
  std::string rules_problem_;
  CalendarDate day_;
  GuardTime time_;
  std::uint32_t now_ = 0;
  std::string boot_id_;
  std::int64_t used_ = 0;  // today's, milliseconds
  std::int32_t saved_ = -1;  // the total at the last save
  std::int64_t last_left_ = INT64_MAX;
  std::uint32_t notices_ = 0;
  std::set<std::string> sessions_;
  std::optional<std::uint32_t> end_began_;
};

}  // namespace daylimit
