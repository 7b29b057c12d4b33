#include "guard/accounts/account_guard.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "guard/engine/warning_schedule.h"
#include "guard/time/calendar.h"
#include "usage/date_text.h"
#include "usage/errors.h"
#include "usage/integer_text.h"
#include "usage/usage_state.h"

namespace daylimit {

namespace {

// Whether the uptime now has reached due: a difference of the counter, so
// that its wrap changes nothing.
bool Reached(std::uint32_t now, std::uint32_t due) { return static_cast<std::int32_t>(now - due) >= 0; }

// Unsigned subtraction carries the wait over the wrap: from 4294967290 to a due uptime of 10 it is
// 16 ms.
std::uint32_t Until(std::uint32_t now, std::uint32_t due) { return Reached(now, due) ? 0 : due - now; }

}  // namespace

// Members are built in the header's order: who_ reads name_, and book_ reads paths_ and who_, so
// those declarations must stay ahead of their users.
AccountGuard::AccountGuard(System& system, GuardHost& host, std::string name, const GuardPaths& paths,
                           const CalendarDate& day)
    : system_(system),
      host_(host),
      name_(std::move(name)),
      who_("account " + name_ + ": "),
      paths_(paths),
      book_(system, host, paths_, who_),
      status_failure_(host, paths_.status),
      notice_failure_(host, paths_.notice),
      end_failure_(host, "the end of " + name_ + "'s sessions"),
      day_(day) {}

void AccountGuard::Start(const AccountStep& step, const std::string& boot_id, const Rules& rules) {
  now_ = step.now;
  time_ = step.time;
  day_ = step.time.date;
  boot_id_ = boot_id;
  const std::optional<GuardRecord> record = book_.LoadRecord();
  book_.LoadHistory();
  UsageState usage;
  usage.RecordLine = record ? record->line : std::string();
  bool carried = false;
  if (record && IsTodaysRecord(usage, DateText(day_))) {
    try {
      used_ = std::int64_t{ReadCarriedSeconds(usage)} * 1000;
      carried = true;
    } catch (const ConvertError& error) {
      book_.RecordFailed(error.what());
    }
  }
  // Within the same boot, of the time since the save only the use the
  // guard saw counts: the total its status showed at its last step. The
  // record is saved only when the total moved, so the time since it is no
  // measure of use, and the time the guard was down nobody saw.
  if (carried && !record->boot_id.empty() && record->boot_id == boot_id_) {
    if (const std::optional<GuardStatus> seen = LastStatus()) {
      const bool after_save =
          seen->uptime && Reached(static_cast<std::uint32_t>(*seen->uptime), record->uptime_milliseconds);
      if (seen->boot == boot_id_ && after_save && SameDay(seen->date, day_) && seen->account == name_) {
        used_ = std::max(used_, std::int64_t{seen->total} * 1000);
      }
    }
  }
  if (const std::optional<std::int32_t> counted = book_.HistoryTotal(day_); counted && !carried) {
    used_ = std::int64_t{*counted} * 1000;
  }
  book_.ReadGrant(day_);
  last_left_ = Answer(rules).seconds_left.value_or(INT64_MAX);
  sessions_ = std::set<std::string>(step.sessions.begin(), step.sessions.end());
  host_.Info(who_ + "started: " + IntegerText(total()) + " s today, from " + paths_.record);
  todays_limit_ = PlanOf(rules, day_, std::nullopt).limit;
  Save();
  PublishStatus(rules);
}

void AccountGuard::Step(const AccountStep& step, const Rules& rules) {
  Count(step);
  todays_limit_ = PlanOf(rules, day_, std::nullopt).limit;
  if (book_.ReadGrant(day_)) Save();
  EnforceWhenDue(step, rules);
  WarnWhenDue(rules);
  // Replaced only after EnforceWhenDue, which finds new sessions by comparing with the last step's
  // ids; done earlier, no session would look new.
  sessions_ = std::set<std::string>(step.sessions.begin(), step.sessions.end());
  PublishStatus(rules);
}

void AccountGuard::Count(const AccountStep& step) {
  now_ = step.now;
  time_ = step.time;
  if (SameDay(step.time.date, day_)) {
    used_ += step.used;
    return;
  }
  // Midnight: of the use since the last step, only what came after it is
  // the new day's.
  const std::int64_t since_midnight = std::min<std::int64_t>(step.used, std::int64_t{time_.seconds_into_day} * 1000);
  used_ += step.used - since_midnight;
  Save();
  host_.Info(who_ + DateText(day_) + " ended at " + IntegerText(total()) + " s");
  day_ = step.time.date;
  used_ = since_midnight;
  book_.EndGrant();
  book_.ReadGrant(day_);
  // The time left runs on across midnight: no warning again.
  Save();
}

DayAnswer AccountGuard::Answer(const Rules& rules) const {
  const DayMoment moment{day_, time_.seconds_into_day, {time_.day_switch.at, time_.day_switch.shift},
                         time_.day_switch.after};
  const DayUse use{total(), book_.WeekUsed(day_, total()), book_.extra(), book_.until()};
  // An account's rules stand alone: conf.dat's limit is the computer's.
  return AnswerAt(rules, moment, use, std::nullopt);
}

void AccountGuard::EnforceWhenDue(const AccountStep& step, const Rules& rules) {
  const DayAnswer answer = Answer(rules);
  if (!answer.seconds_left || *answer.seconds_left > 0) {
    if (end_began_) {
      host_.Info(who_ + "time left again: the end is called off");
      host_.EndCalledOff(name_);
    }
    end_began_.reset();
    end_due_.reset();
    return;
  }
  const bool present = !step.sessions.empty();
  const bool came = std::any_of(step.sessions.begin(), step.sessions.end(),
                                [&](const std::string& id) { return sessions_.count(id) == 0; });
  const std::string again = answer.next_range_at ? ClockText(*answer.next_range_at) : std::string();
  if (!present) {
    if (!end_began_) {
      end_began_ = now_;
      Save();
      host_.Info(who_ + EndName(answer) + " reached at " + IntegerText(total()) + " s, with no session of it");
    }
    end_due_.reset();
    return;
  }
  if (!end_began_ && sessions_.empty() && came) end_began_ = now_;  // it came with its time spent
  if (!end_began_) {
    end_began_ = now_;
    Save();
    GuardNotice notice;
    notice.kind = kNoticeEnd;
    Tell(notice, answer, EndTextOf(answer, true));
    end_due_ = now_ + kGraceMilliseconds;
    host_.Info(who_ + EndName(answer) + " reached at " + IntegerText(total()) + " s: its sessions end in " +
               IntegerText(kGraceMilliseconds / 1000) + " s");
  } else if (came) {
    GuardNotice notice;
    notice.kind = kNoticeRefused;
    notice.again = again;
    Tell(notice, answer, RefusedText(EndName(answer), again, true));
    const std::uint32_t due = now_ + kRefusedMilliseconds;
    if (!end_due_ || Reached(*end_due_, due)) end_due_ = due;
    host_.Info(who_ + "a session came while its time is spent: it ends in " +
               IntegerText(kRefusedMilliseconds / 1000) + " s");
  }
  if (end_due_ && Reached(now_, *end_due_)) {
    EndSessions(step);
    end_due_ = now_ + kEndAgainMilliseconds;
  }
}

void AccountGuard::EndSessions(const AccountStep& step) {
  try {
    host_.EndSessions(name_);
    end_failure_.Succeeded();
    // The number is of the sessions seen at this step.
    host_.Info(who_ + "its " + IntegerText(static_cast<std::int32_t>(step.sessions.size())) +
               " session(s) ended");
  } catch (const Error& error) {
    end_failure_.Failed(error.what());
  }
}

void AccountGuard::WarnWhenDue(const Rules& rules) {
  const DayAnswer answer = Answer(rules);
  const std::int64_t left = answer.seconds_left.value_or(INT64_MAX);
  if (const std::optional<Warning> warning = WarningCrossed(last_left_, left)) {
    GuardNotice notice;
    notice.minutes = warning->minutes;
    notice.last = warning->last;
    host_.Info(who_ + "warned: " + IntegerText(warning->minutes) + " min left before its " + EndName(answer));
    Tell(notice, answer,
         WarningText(warning->minutes, EndName(answer),
                     answer.end == DayEnd::kRangeEnd ? ClockText(answer.ends_at) : std::string(), true));
  }
  // Kept at every call, warning or not. A grant that raises the remainder therefore lets the same
  // marks be crossed again.
  last_left_ = left;
}

void AccountGuard::Tell(GuardNotice notice, const DayAnswer& answer, const std::string& text) {
  notice.id = IntegerText(static_cast<std::int32_t>(now_)) + "-" + IntegerText(static_cast<std::int32_t>(++notices_));
  notice.date = day_;
  notice.at = time_.utc_seconds;
  notice.end = EndName(answer);
  notice.ends_at = EndsAtText(answer);
  notice.account = name_;
  try {
    host_.Publish(paths_.notice, FormatGuardNotice(notice));
    notice_failure_.Succeeded();
  } catch (const Error& error) {
    notice_failure_.Failed(error.what());
  }
  try {
    host_.NotifyAccount(name_, notice, text);
  } catch (const Error& error) {
    host_.Failure(who_ + "the warning could not be sent: " + error.what());
  }
}

void AccountGuard::SaveIfCounted() {
  // saved_ begins at -1, which no total equals at first, so the first call saves.
  if (total() != saved_) Save();
}

void AccountGuard::Save() {
  saved_ = total();
  // The line is the date, "*" and whole seconds, such as 3725 after the "*". The boot id and
  // uptime beside it let Start add the time since the save.
  book_.Save({DateText(day_) + "*" + IntegerText(total()), boot_id_, now_, std::nullopt}, day_, total(),
             todays_limit_);
}

void AccountGuard::Stop(const AccountStep& step, const Rules& rules) {
  Count(step);
  Save();
  host_.EndCalledOff(name_);
  PublishStatus(rules, false);
  host_.Info(who_ + "stopped: " + IntegerText(total()) + " s today");
}

std::optional<GuardStatus> AccountGuard::LastStatus() {
  try {
    const std::optional<std::string> bytes = host_.ReadWholeWithin(paths_.status, kStatusWaitMilliseconds);
    if (bytes) return ParseGuardStatus(*bytes);
  } catch (const IoError& error) {
    if (!error.missing()) host_.Info(who_ + "its last status cannot be read (" + error.what() + "): the record's total stands");
  }
  return std::nullopt;
}

void AccountGuard::PublishStatus(const Rules& rules, bool running) {
  const DayAnswer answer = Answer(rules);
  GuardStatus status;
  status.date = day_;
  status.total = total();
  status.limit = todays_limit_;
  status.extra = book_.extra();
  status.left = answer.seconds_left;
  status.ending = end_began_.has_value();
  status.running = running;
  status.updated = time_.utc_seconds;
  status.week = book_.WeekUsed(day_, total());
  status.end = EndName(answer);
  status.ends_at = answer.end == DayEnd::kRangeEnd ? ClockText(answer.ends_at) : std::string();
  status.account = name_;
  status.again = answer.next_range_at ? ClockText(*answer.next_range_at) : std::string();
  status.midnight = NextMidnightUtc(time_.utc_seconds, time_.seconds_into_day, time_.day_switch);
  status.boot = boot_id_;
  status.uptime = now_;
  try {
    host_.Publish(paths_.status, FormatGuardStatus(status));
    status_failure_.Succeeded();
  } catch (const Error& error) {
    status_failure_.Failed(error.what());
  }
}

std::optional<std::uint32_t> AccountGuard::MillisecondsToNext(const AccountStep& step, const Rules& rules) const {
  if (end_due_) return Until(step.now, *end_due_);
  // The end has begun but no session is there to end, so no time needs waiting for.
  if (end_began_) return std::nullopt;
  const DayAnswer answer = Answer(rules);
  if (!answer.seconds_left) return std::nullopt;
  // The wait runs to the next warning, or to the end when none remains: 1000 s left with a warning
  // at 900 gives 100 s.
  const std::int64_t seconds = *answer.seconds_left - NextWarningAt(*answer.seconds_left).value_or(0);
  // A range's end comes with the clock, used or not; a limit only with use.
  if (answer.end == DayEnd::kRangeEnd) {
    return static_cast<std::uint32_t>(std::min<std::int64_t>(std::max<std::int64_t>(seconds, 0) * 1000, UINT32_MAX));
  }
  if (!step.in_use) return std::nullopt;
  // What is left is reckoned from whole seconds, so the started second is taken off: 100 s with
  // used_ at 7200400 waits 99600 ms.
  const std::int64_t wait = seconds * 1000 - used_ % 1000;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(std::max<std::int64_t>(wait, 0), UINT32_MAX));
}

// Start compares the record's date with this text, so Save must write it in the same format.
std::string AccountGuard::DateText(const CalendarDate& day) { return RenderDateText(system_.ShortDateFormat(), day); }

}  // namespace daylimit
