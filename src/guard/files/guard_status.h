// What the guard publishes for every user to read and only it may write:
// the status, rewritten at each of its steps, and the notice, rewritten only
// when a warning is due, so that a reader waiting for notices wakes for
// nothing else. Both are "key=value" lines, sealed and written in place:
//   status: date total limit extra left ending running updated
//   notice: id date minutes last at
// Seconds throughout; limit and left are empty where no limit is set;
// updated and at are UTC seconds since 1970.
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
};

struct GuardNotice {
  std::string id;  // another for every notice
  CalendarDate date;
  std::int32_t minutes = 0;
  bool last = false;
  std::int64_t at = 0;
};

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
