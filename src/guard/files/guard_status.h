// What the guard publishes for every user to read and only it may write:
// the status, rewritten at each of its steps, and the notice, rewritten only
// when a warning is due, so that a reader waiting for notices wakes for
// nothing else. Both are "key=value" lines, sealed and written in place:
//   status: date total limit extra left ending running updated
//           [week end ends_at rules] [account again] [boot uptime] [midnight]
//   notice: id date minutes last at [end ends_at] [account kind again]
// Seconds throughout; limit and left are empty where no limit is set;
// updated, midnight and at are UTC seconds since 1970. The keys in brackets
// came later: a file without them still reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "usage/system.h"

namespace daylimit {

inline constexpr std::size_t kStatusSize = 512;
// A status older than this is a guard's that no longer runs: a running one
// rewrites it at least once a minute.
inline constexpr std::int64_t kStatusFreshSeconds = 150;

struct GuardStatus {
  CalendarDate date;
  std::int32_t total = 0;
  std::optional<std::int32_t> limit;  // conf.dat's limit, without the extra time
  std::int32_t extra = 0;
  std::optional<std::int64_t> left;   // under the limit and the extra time
  bool ending = false;                // the end has begun
  bool running = true;                // false once the guard has stopped
  std::int64_t updated = 0;
  std::optional<std::int32_t> week;   // used this week, Monday to Sunday
  std::string end;                    // which end comes first (kEnd...); empty: none
  std::string ends_at;                // "21:00" for the end of an allowed range
  std::string rules_problem;          // a rules file refused: its file, line and why
  std::string account;                // whose: empty for the computer
  // An account past its end: "07:00" when an allowed range begins later
  // today, so that it may log in again then; empty: not today.
  std::string again;
  // The guard's boot and uptime (milliseconds) at the step that wrote it:
  // the status is rewritten at every step (on Linux in memory, /run) and
  // outlives the guard's restart, so a restart in the same boot knows the
  // total it last saw.
  std::string boot;
  std::optional<std::int64_t> uptime;
  // The UTC second the day ends, the guard's next midnight, so that the
  // log-in check knows the guard's day without a zone of its own (the
  // caller's TZ is the caller's to set).
  std::optional<std::int64_t> midnight;
};

// Which end of the day comes first, as the status and the notice name it.
inline constexpr const char* kEndLimit = "limit";      // the day's limit and extra time
inline constexpr const char* kEndWeek = "week";        // the week's budget
inline constexpr const char* kEndHours = "hours";      // the end of an allowed range
inline constexpr const char* kEndOutside = "outside";  // no allowed range now

struct GuardNotice {
  std::string id;  // another for every notice
  CalendarDate date;
  std::int32_t minutes = 0;
  bool last = false;
  std::int64_t at = 0;
  std::string end;      // which end the warning is of (kEnd...); empty: the day's limit
  std::string ends_at;  // "21:00" for the end of an allowed range
  std::string account;  // whose: empty for the computer's
  // An account's: empty for a warning before its end; kNoticeEnd at the end
  // (save, the log-off follows in a minute); kNoticeRefused for a log-in
  // while its time is spent (ended within seconds).
  std::string kind;
  std::string again;    // with kNoticeRefused: as GuardStatus::again
};
inline constexpr const char* kNoticeEnd = "end";
inline constexpr const char* kNoticeRefused = "refused";
// The parent's answer to the asker's request, in the asker's own notice
// (account is the asker's): minutes is what a yes gave.
inline constexpr const char* kNoticeYes = "yes";
inline constexpr const char* kNoticeNo = "no";

// The status or the notice from reads of the whole published file, read
// again while one is caught half written (Windows writes it in place): none
// for a file that stays torn or is not the guard's. read returns the bytes
// and throws IoError as the read does. The one reader of both, for the
// verbs and the notifier alike.
std::optional<GuardStatus> ReadGuardStatus(const std::function<std::string()>& read);
std::optional<GuardNotice> ReadGuardNotice(const std::function<std::string()>& read);

std::string FormatGuardStatus(const GuardStatus& status);
std::optional<GuardStatus> ParseGuardStatus(const std::string& bytes);
std::string FormatGuardNotice(const GuardNotice& notice);
std::optional<GuardNotice> ParseGuardNotice(const std::string& bytes);

}  // namespace daylimit
