#include "guard/engine/day_keeper.h"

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

std::int32_t Wrapped(std::uint32_t value) { return static_cast<std::int32_t>(value); }

std::uint32_t ToWait(std::int64_t milliseconds) {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(std::max<std::int64_t>(milliseconds, 0), UINT32_MAX));
}

}  // namespace

DayKeeper::DayKeeper(System& system, GuardHost& host, std::string account, const GuardPaths& paths, DayCount count,
                     EndActions& actions, const CalendarDate& day)
    : system_(system),
      host_(host),
      account_(std::move(account)),
      who_(account_.empty() ? std::string() : "account " + account_ + ": "),
      paths_(paths),
      count_(count),
      actions_(actions),
      book_(system, host, paths_, who_),
      status_failure_(host, paths_.status),
      notice_failure_(host, paths_.notice),
      day_(day) {}

void DayKeeper::Rule(const Rules& rules, std::optional<std::int32_t> limit) {
  rules_ = rules;
  limit_ = limit;
}

std::optional<GuardRecord> DayKeeper::Load(const KeeperStep& step, const std::string& boot_id) {
  now_ = step.now;
  time_ = step.time;
  day_ = step.time.date;
  boot_id_ = boot_id;
  const std::optional<GuardRecord> record = book_.LoadRecord();
  book_.LoadHistory();
  UsageState usage;
  usage.RecordLine = record ? record->line : std::string();
  std::optional<std::int32_t> carried;
  if (record && IsTodaysRecord(usage, DateText(day_))) {
    try {
      carried = ReadCarriedSeconds(usage);
    } catch (const ConvertError& error) {
      book_.RecordFailed(error.what());
    }
  }
  const bool same_boot = record && !record->boot_id.empty() && record->boot_id == boot_id_;
  const std::optional<std::int32_t> counted = book_.HistoryTotal(day_);
  if (count_ == DayCount::kUptime) {
    // Today's record goes on from its save: at the save's uptime in the
    // same boot; in another boot, or for an older guard's record, from the
    // boot. Another day's record leaves only what came after midnight, on
    // top of what the history already holds for today (a clock set back to
    // a day that was counted).
    const std::uint32_t since_save = now_ - (same_boot ? record->uptime_milliseconds : 0);
    if (carried) {
      used_ = std::int64_t{*carried} * 1000 + since_save;
    } else {
      used_ = std::int64_t{std::min<std::int32_t>(time_.seconds_into_day, Wrapped(since_save / 1000))} * 1000;
      if (counted) {
        used_ = std::int64_t{Wrapped(static_cast<std::uint32_t>(total()) + static_cast<std::uint32_t>(*counted))} * 1000;
        host_.Info("the history holds " + IntegerText(*counted) + " s for today already");
      }
    }
    host_.Info("started: " + IntegerText(total()) + " s today" +
               (same_boot ? " (the same boot as the last save)" : "") + ", from " + paths_.record);
    return record;
  }
  used_ = carried ? std::int64_t{*carried} * 1000 : std::int64_t{counted.value_or(0)} * 1000;
  // Within the same boot, of the time since the save only the use the
  // guard saw counts: the total its status showed at its last step. The
  // record is saved only when the total moved, so the time since it is no
  // measure of use, and the time the guard was down nobody saw.
  if (carried && same_boot) {
    if (const std::optional<GuardStatus> seen = LastStatus()) {
      const bool after_save =
          seen->uptime && Reached(static_cast<std::uint32_t>(*seen->uptime), record->uptime_milliseconds);
      if (seen->boot == boot_id_ && after_save && SameDay(seen->date, day_) && seen->account == account_) {
        used_ = std::max(used_, std::int64_t{seen->total} * 1000);
      }
    }
  }
  return record;
}

void DayKeeper::Start(const KeeperStep& step, const std::string& boot_id) {
  Load(step, boot_id);
  book_.ReadGrant(day_);
  WarnFromHere();
  Saw(step);
  host_.Info(who_ + "started: " + IntegerText(total()) + " s today, from " + paths_.record);
  Save();
  PublishStatus();
}

void DayKeeper::Step(const KeeperStep& step) {
  Count(step);
  ReadGrant();
  EnforceWhenDue(step);
  WarnWhenDue();
  Saw(step);
  PublishStatus();
}

void DayKeeper::Count(const KeeperStep& step) {
  now_ = step.now;
  time_ = step.time;
  if (SameDay(step.time.date, day_)) {
    used_ += step.used;
    return;
  }
  // Midnight: of the use since the last step, only what came after it is
  // the new day's; the uptime's, in its whole seconds.
  const std::int64_t after = count_ == DayCount::kUptime ? step.used / 1000 * 1000 : step.used;
  const std::int64_t since_midnight = std::min<std::int64_t>(after, std::int64_t{time_.seconds_into_day} * 1000);
  used_ += step.used - since_midnight;
  Save();
  host_.Info(who_ + DateText(day_) + " ended at " + IntegerText(total()) + " s" +
             (account_.empty() ? "; " + DateText(step.time.date) + " begins" : std::string()));
  day_ = step.time.date;
  used_ = since_midnight;
  // Yesterday's extra time is over, whatever grant.txt says. The time left
  // runs on across midnight (the rules' answer looks past it), so the
  // warnings given before it are not given again.
  book_.EndGrant();
  book_.ReadGrant(day_);
  Save();
}

void DayKeeper::ReadGrant() {
  // A grant is read at every step: the host wakes the loop when it
  // changes. The history has it at once.
  if (book_.ReadGrant(day_)) Save();
}

DayAnswer DayKeeper::Answer() const {
  const DayMoment moment{day_, time_.seconds_into_day, {time_.day_switch.at, time_.day_switch.shift},
                         time_.day_switch.after};
  const DayUse use{total(), book_.WeekUsed(day_, total()), book_.extra(), book_.until()};
  return AnswerAt(rules_, moment, use, limit_);
}

std::optional<std::int32_t> DayKeeper::TodaysLimit() const { return PlanOf(rules_, day_, limit_).limit; }

std::string DayKeeper::EndWords(const DayAnswer& answer) const {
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

void DayKeeper::EnforceWhenDue(const KeeperStep& step) {
  const DayAnswer answer = Answer();
  if (!answer.seconds_left || *answer.seconds_left > 0) {
    if (end_began_) {
      host_.Info(who_ + "time left again: the end is called off");
      actions_.CallOff();
    }
    end_began_.reset();
    return;
  }
  actions_.Step(*this, step, answer);
}

void DayKeeper::BeginEnd(bool save) {
  end_began_ = now_;
  // The total at the end reaches the disk before anything else; the
  // status, which users can read, only after the end's first step.
  if (save) Save();
}

void DayKeeper::WarnWhenDue() {
  const DayAnswer answer = Answer();
  const std::int64_t left = answer.seconds_left.value_or(INT64_MAX);
  if (const std::optional<Warning> warning = WarningCrossed(last_left_, left)) {
    GuardNotice notice;
    notice.minutes = warning->minutes;
    notice.last = warning->last;
    const std::string ends_at = answer.end == DayEnd::kRangeEnd ? ClockText(answer.ends_at) : std::string();
    host_.Info(who_ + "warned: " + IntegerText(warning->minutes) + " min left before " +
               (account_.empty() ? EndWords(answer) : "its " + EndName(answer)));
    Tell(notice, answer, WarningText(warning->minutes, EndName(answer), ends_at, !account_.empty()));
  }
  last_left_ = left;
}

void DayKeeper::Tell(GuardNotice notice, const DayAnswer& answer, const std::string& text) {
  notice.id = IntegerText(Wrapped(now_)) + "-" + IntegerText(Wrapped(++notices_));
  notice.date = day_;
  notice.at = time_.utc_seconds;
  notice.end = EndName(answer);
  notice.ends_at = EndsAtText(answer);
  notice.account = account_;
  try {
    host_.Publish(paths_.notice, FormatGuardNotice(notice));
    notice_failure_.Succeeded();
  } catch (const Error& error) {
    notice_failure_.Failed(error.what());
  }
  try {
    actions_.Tell(notice, text);
  } catch (const Error& error) {
    host_.Failure(who_ + "the warning could not be sent: " + error.what());
  }
}

void DayKeeper::SaveIfCounted() {
  if (total() != saved_) Save();
}

void DayKeeper::SaveAs(const CalendarDate& day, std::int32_t total) {
  if (count_ == DayCount::kUptime) {
    // The computer's state folder, made again when it is gone.
    try {
      host_.MakeStateFolder();
    } catch (const Error& error) {
      book_.RecordFailed(error.what());
      return;
    }
  }
  saved_ = total;
  book_.Save({DateText(day) + "*" + IntegerText(total), boot_id_, now_, limit_}, day, total,
             PlanOf(rules_, day, limit_).limit);
}

void DayKeeper::Stop(const KeeperStep& step) {
  Count(step);
  Save();
  actions_.Stopped();
  PublishStatus(false);
  host_.Info(who_ + "stopped: " + IntegerText(total()) + " s today");
}

std::optional<GuardStatus> DayKeeper::LastStatus() {
  try {
    const std::optional<std::string> bytes = host_.ReadWholeWithin(paths_.status, kStatusWaitMilliseconds);
    if (bytes) return ParseGuardStatus(*bytes);
  } catch (const IoError& error) {
    if (!error.missing()) host_.Info(who_ + "its last status cannot be read (" + error.what() + "): the record's total stands");
  }
  return std::nullopt;
}

void DayKeeper::PublishStatus(bool running) {
  const DayAnswer answer = Answer();
  GuardStatus status;
  status.date = day_;
  status.total = total();
  status.limit = TodaysLimit();
  status.extra = book_.extra();
  status.left = answer.seconds_left;
  status.ending = end_began_.has_value();
  status.running = running;
  status.updated = time_.utc_seconds;
  status.week = book_.WeekUsed(day_, total());
  status.end = EndName(answer);
  status.ends_at = answer.end == DayEnd::kRangeEnd ? ClockText(answer.ends_at) : std::string();
  status.rules_problem = rules_problem_;
  status.account = account_;
  // The computer powers off; an account may log in again when a range
  // begins later today.
  if (!account_.empty() && answer.next_range_at) status.again = ClockText(*answer.next_range_at);
  status.boot = boot_id_;
  status.uptime = now_;
  status.midnight = NextMidnightUtc(time_.utc_seconds, time_.seconds_into_day, time_.day_switch);
  try {
    host_.Publish(paths_.status, FormatGuardStatus(status));
    status_failure_.Succeeded();
  } catch (const Error& error) {
    status_failure_.Failed(error.what());
  }
}

std::optional<std::uint32_t> DayKeeper::MillisecondsToNext(const KeeperStep& step) const {
  if (end_began_) return actions_.MillisecondsToNext(step.now, *end_began_);
  const DayAnswer answer = Answer();
  if (!answer.seconds_left) return std::nullopt;
  // The next warning comes before the end.
  const std::int64_t seconds = *answer.seconds_left - NextWarningAt(*answer.seconds_left).value_or(0);
  // The uptime's total gains one at each of its whole seconds, and so
  // does its every end. An account's range ends with the clock, used or
  // not; its limit only with use.
  if (count_ == DayCount::kSessions) {
    if (answer.end == DayEnd::kRangeEnd) return ToWait(std::max<std::int64_t>(seconds, 0) * 1000);
    if (!step.in_use) return std::nullopt;
  }
  return ToWait(seconds * 1000 - used_ % 1000);
}

std::string DayKeeper::DateText(const CalendarDate& day) const {
  return RenderDateText(system_.ShortDateFormat(), day);
}

}  // namespace daylimit
