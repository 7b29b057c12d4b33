// One subject's days on disk, the computer's or an account's: its record
// of today (with a copy beside it, so that a save torn by a power cut
// leaves one of the two whole), its history of days, and the parent's
// grant of extra time for today. Failures go to the log, each once for as
// long as it lasts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guard/engine/failure_log.h"
#include "guard/files/guard_history.h"
#include "guard/files/guard_paths.h"
#include "guard/files/guard_record.h"
#include "usage/errors.h"
#include "usage/system.h"

namespace daylimit {

class DayBook {
 public:
  // who: how its log lines begin ("account anna: "); empty for the computer.
  DayBook(System& system, GuardLog& log, const GuardPaths& paths, std::string who = "");

  // The record, or from its copy when the save was torn; none when neither
  // is whole or there is none.
  std::optional<GuardRecord> LoadRecord();
  void LoadHistory();
  // The history's total for day, if it has one.
  std::optional<std::int32_t> HistoryTotal(const CalendarDate& day) const;
  // Used since the Monday of day's week began: the history's days before
  // day, and today's total.
  std::int32_t WeekUsed(const CalendarDate& day, std::int32_t today) const;

  // Reads the grant for day; true when today's extra time changed. Only a
  // whole grant, or its absence, changes it: a grant.txt that cannot be
  // read just now, or is being written, keeps the last good one, so holding
  // the file takes no time back.
  bool ReadGrant(const CalendarDate& day);
  // A new day: yesterday's extra time and later end are over.
  void EndGrant();
  std::int32_t extra() const { return extra_; }
  std::optional<std::int32_t> until() const { return until_; }

  // The record and the day in the history. record_limit is the limit the
  // record keeps for a restart; plan_limit the day's limit the history
  // shows.
  void Save(const GuardRecord& record, const CalendarDate& day, std::int32_t total,
            std::optional<std::int32_t> plan_limit);
  void RecordFailed(const std::string& message) { record_failure_.Failed(message); }

  const std::string& record_path() const { return record_path_; }

 private:
  System& system_;
  GuardLog& log_;
  const std::string who_;
  const std::string record_path_;
  const std::string copy_path_;
  const std::string grant_path_;
  const std::string history_path_;
  FailureLog record_failure_;
  FailureLog grant_failure_;
  FailureLog history_failure_;
  std::vector<HistoryDay> history_;
  std::int32_t extra_ = 0;
  std::optional<std::int32_t> until_;  // a later end of today's range
};

}  // namespace daylimit
