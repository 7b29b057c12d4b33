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
#include <optional>
#include <string>

#include "usage/system.h"

namespace daylimit {

inline constexpr std::size_t kStatusSize = 512;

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

std::string FormatGuardStatus(const GuardStatus& status);
std::optional<GuardStatus> ParseGuardStatus(const std::string& bytes);
std::string FormatGuardNotice(const GuardNotice& notice);
std::optional<GuardNotice> ParseGuardNotice(const std::string& bytes);

}  // namespace daylimit
