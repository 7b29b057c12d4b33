// The limit of one account on a shared computer: the rules under its
// [account NAME] header, counted only while the account uses the computer
// (session_use.h), and at its end only its own sessions are ended; the
// computer and other accounts' sessions stay.
//
// Its day is the guard's. Its total, record, history, grant, status and
// notice are its own (account_paths.h). 15, 5 and 1 minute before its end
// it warns its own sessions; at the end it tells them to save, and a
// minute later ends its sessions, again every 30 s while one remains. A
// session of it that comes while its time is spent (a log-in the system
// let through) is told so and ended within seconds. Time left again (a
// grant, a changed rule, the next allowed range) calls the end off.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guard/engine/session_use.h"
#include "guard/engine/day_book.h"
#include "guard/engine/day_rules.h"
#include "guard/engine/failure_log.h"
#include "guard/engine/guard_host.h"
#include "guard/engine/warning_schedule.h"
#include "guard/files/guard_paths.h"
#include "guard/files/rules_file.h"
#include "guard/time/guard_time.h"
#include "usage/system.h"

namespace daylimit {

// What the guard knows at a step, for every account alike.
struct AccountStep {
  GuardTime time;               // the guard's own time
  std::uint32_t now = 0;        // the guard's uptime, milliseconds
  std::int64_t used = 0;        // milliseconds the account used since its last step
  bool in_use = false;          // it uses the computer now
  std::vector<std::string> sessions;  // the ids of its sessions now, used or not
};

class AccountGuard {
 public:
  // The time between the end's warning and the end of the sessions, and
  // between two ends while a session remains.
  static constexpr std::uint32_t kGraceMilliseconds = 60 * 1000;
  static constexpr std::uint32_t kEndAgainMilliseconds = 30 * 1000;
  // A session that comes while the time is spent is ended this soon after
  // it is told so, as the text it is told says.
  static constexpr std::uint32_t kRefusedMilliseconds = kRefusedLogOffMilliseconds;
  // How long a start waits for the account's last status.
  static constexpr std::uint32_t kStatusWaitMilliseconds = 1000;

  // paths: the account's own (AccountPaths).
  AccountGuard(System& system, GuardHost& host, std::string name, const GuardPaths& paths,
               const CalendarDate& day);

  // Carries today's record; a restart within the same boot goes on from
  // the total of its last published status, the use it saw after the save.
  void Start(const AccountStep& step, const std::string& boot_id, const Rules& rules);
  // Its use, a new day, the grant, the end and the warnings, its status.
  void Step(const AccountStep& step, const Rules& rules);
  // The record and the history; at the guard's minute and its stop.
  void Save();
  // At the guard's minute: only when the total moved since the last save,
  // so that an account away from the computer costs no disk wait.
  void SaveIfCounted();
  void Stop(const AccountStep& step, const Rules& rules);
  // The wait until this account's next step is due; none while nothing of
  // it is due (no use, no end under way): a session change wakes the guard.
  std::optional<std::uint32_t> MillisecondsToNext(const AccountStep& step, const Rules& rules) const;

  const std::string& name() const { return name_; }
  std::int32_t total() const { return static_cast<std::int32_t>(used_ / 1000); }

 private:
  DayAnswer Answer(const Rules& rules) const;
  void Count(const AccountStep& step);
  void EnforceWhenDue(const AccountStep& step, const Rules& rules);
  void EndSessions(const AccountStep& step);
  void WarnWhenDue(const Rules& rules);
  // The account's notice, published and sent to its sessions.
  void Tell(GuardNotice notice, const DayAnswer& answer, const std::string& text);
  void PublishStatus(const Rules& rules, bool running = true);
  // The status the last guard of this boot published; none when there is
  // none or it cannot be read.
  std::optional<GuardStatus> LastStatus();
  std::string DateText(const CalendarDate& day);

  System& system_;
  GuardHost& host_;
  const std::string name_;
  const std::string who_;  // "account anna: ", how its log lines begin
  const GuardPaths paths_;
  DayBook book_;
  FailureLog status_failure_;
  FailureLog notice_failure_;
  FailureLog end_failure_;

  CalendarDate day_;
  GuardTime time_;
  std::uint32_t now_ = 0;
  std::string boot_id_;
  std::int64_t used_ = 0;  // today's, milliseconds
  std::int32_t saved_ = -1;  // the total at the last save
  std::optional<std::int32_t> todays_limit_;  // by its rules
  std::int64_t last_left_ = INT64_MAX;
  std::uint32_t notices_ = 0;
  std::set<std::string> sessions_;  // at the last step

  // The end: when it began, and when its sessions are next ended (none
  // while none of its sessions is there to end).
  std::optional<std::uint32_t> end_began_;
  std::optional<std::uint32_t> end_due_;
};

}  // namespace daylimit
