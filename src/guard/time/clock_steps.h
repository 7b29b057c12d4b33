// The guard's day moves only with time. Between two looks the wall clock
// (UTC) and the clock that counts from the boot, sleep included, which no
// one can set, advance together. When the wall clock moved more or less than
// that, by over a minute, it was stepped: by an administrator, by the
// network time after a boot on a firmware clock a child set, by a time
// service. The guard's local time then leaves the step out for as long as it
// runs, so a stepped clock neither starts a new day nor ends one; its
// midnight stays where the passing of time puts it.
#pragma once

#include <cstdint>
#include <optional>

#include "guard/time/guard_time.h"

namespace daylimit {

class ClockSteps {
 public:
  static constexpr std::int64_t kToleranceMilliseconds = 60 * 1000;

  // The guard's time at this look: the host's local time less every step
  // seen so far. stepped: the step seen at this very look, in seconds
  // (later is positive), when there was one.
  GuardTime Look(const GuardTime& wall, std::optional<std::int64_t>& stepped);
  // The steps left out so far, in seconds.
  std::int64_t offset() const { return offset_ / 1000; }

 private:
  std::optional<GuardTime> last_;
  std::int64_t offset_ = 0;  // milliseconds
};

}  // namespace daylimit
