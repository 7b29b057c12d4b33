/*
 * Moves one subject's record, history and grant between disk and memory, and answers from memory
 * in between. LoadHistory fills the list that HistoryTotal and WeekUsed search, and it has to run
 * before the first Save, which writes the whole list back over the file. ReadGrant and EndGrant
 * set the extra time that Save puts into the day's history line, so they come before the Save that
 * should show it. Failed reads and writes are reported through one failure log per file.
 */
#include "guard/engine/day_book.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "guard/files/grant.h"
#include "guard/files/rules_file.h"
#include "guard/files/sealed_file.h"
#include "guard/engine/day_rules.h"
#include "guard/time/calendar.h"
#include "usage/errors.h"
#include "usage/integer_text.h"

namespace daylimit {

DayBook::DayBook(System& system, GuardLog& log, const GuardPaths& paths, std::string who)
    : system_(system),
      log_(log),
      who_(std::move(who)),
      record_path_(paths.record),
      copy_path_(paths.record + ".copy"),
      grant_path_(paths.grant),
      history_path_(paths.history),
      record_failure_(log, paths.record),
      grant_failure_(log, paths.grant),
      history_failure_(log, paths.history) {}

// Only a file that was read but did not parse counts as torn. A missing one is passed over in
// silence, so a first start returns none with nothing logged; an unreadable one is reported, and
// the copy is still tried.
std::optional<GuardRecord> DayBook::LoadRecord() {
  bool torn = false;
  for (const std::string* path : {&record_path_, &copy_path_}) {
    try {
      if (const std::optional<GuardRecord> record = ParseGuardRecord(ReadSmallFile(system_, *path))) {
        if (torn) log_.Info(record_path_ + ": torn by an unfinished save; read from its copy");
        return record;
      }
      torn = true;
    } catch (const IoError& error) {
      if (!error.missing()) record_failure_.Failed(error.what());
    }
  }
  if (torn) record_failure_.Failed("torn by an unfinished save, and no whole copy: nothing carried");
  return std::nullopt;
}

// When neither file gives a history, the list in memory stays as it was.
void DayBook::LoadHistory() {
  for (const std::string& path : {history_path_, history_path_ + ".copy"}) {
    try {
      if (std::optional<std::vector<HistoryDay>> days = ParseHistory(ReadSmallFile(system_, path))) {
        history_ = std::move(*days);
        return;
      }
    } catch (const IoError& error) {
      if (!error.missing()) history_failure_.Failed(error.what());
    }
  }
}

std::optional<std::int32_t> DayBook::HistoryTotal(const CalendarDate& day) const {
  for (const HistoryDay& counted : history_)
    if (SameDay(counted.date, day)) return counted.total;
  return std::nullopt;
}

std::int32_t DayBook::WeekUsed(const CalendarDate& day, std::int32_t today) const {
  const std::int64_t monday = DayNumber(WeekStart(day));
  const std::int64_t number_of_today = DayNumber(day);
  std::int64_t used = today;
  for (const HistoryDay& counted : history_) {
    const std::int64_t number = DayNumber(counted.date);
    // The day's own history line is left out because today already holds its use. On a Wednesday
    // with 3600 s on Monday, 1800 s on Tuesday and today at 600 s, the week is 6000 s.
    if (number >= monday && number < number_of_today) used += counted.total;
  }
  // Summed in 64 bits and capped, so a very large sum cannot wrap to a negative one.
  return static_cast<std::int32_t>(std::min<std::int64_t>(used, INT32_MAX));
}

bool DayBook::ReadGrant(const CalendarDate& day) {
  // Work on copies: each path that fails leaves them equal to the members, and so changes nothing.
  std::int32_t extra = extra_;
  std::optional<std::int32_t> until = until_;
  try {
    const std::string bytes = ReadSmallFile(system_, grant_path_);
    const std::optional<Grant> grant = ParseGrant(bytes);
    if (bytes.empty()) {
      // Being written just now (Windows makes it empty first).
      grant_failure_.Succeeded();
    } else if (grant) {
      // A grant for another day is valid but gives nothing today: no extra time and no later end.
      const bool today = SameDay(grant->day, day);
      extra = today ? grant->seconds : 0;
      until = today ? grant->until : std::nullopt;
      grant_failure_.Succeeded();
    } else {
      grant_failure_.Failed("not a grant of extra time; the last good one stays");
    }
  } catch (const IoError& error) {
    if (error.missing()) {
      extra = 0;
      until.reset();
      grant_failure_.Succeeded();
    } else {
      grant_failure_.Failed(error.what() + std::string("; the last good grant stays"));
    }
  }
  // A changed end is kept and logged, but does not make the result true; only the extra time does.
  if (until != until_) {
    until_ = until;
    log_.Info(who_ + (until_ ? "today's allowed hours run until " + ClockText(*until_) : std::string("no later end today")));
  }
  if (extra == extra_) return false;
  extra_ = extra;
  log_.Info(who_ + "extra time today: " + IntegerText(extra_) + " s");
  return true;
}

void DayBook::EndGrant() {
  extra_ = 0;
  until_.reset();
}

void DayBook::Save(const GuardRecord& record, const CalendarDate& day, std::int32_t total,
                   std::optional<std::int32_t> plan_limit) {
  const std::string bytes = FormatGuardRecord(record);
  try {
    // The copy first: a save torn by a power cut leaves one of the two whole.
    system_.WriteInPlace(copy_path_, bytes);
    system_.WriteInPlace(record_path_, bytes);
    record_failure_.Succeeded();
  } catch (const Error& error) {
    record_failure_.Failed(error.what());
  }

  // The list in memory takes the day before the writes, so WeekUsed and HistoryTotal do not depend
  // on their success. The record's failure above does not stop the history either.
  RememberDay(history_, {day, total, plan_limit, extra_});
  const std::string history = FormatHistory(history_);
  try {
    // Copy first here too, as LoadHistory turns to it when the main file does not parse.
    system_.WriteInPlace(history_path_ + ".copy", history);
    system_.WriteInPlace(history_path_, history);
    history_failure_.Succeeded();
  } catch (const Error& error) {
    history_failure_.Failed(error.what());
  }
}

}  // namespace daylimit
