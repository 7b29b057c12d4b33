/*
 * Compares each look with the one before and gathers the mismatches in offset_, which is never
 * reset, so all looks must go in order to the same object.
 */
#include "guard/time/clock_steps.h"

#include "guard/time/calendar.h"

namespace daylimit {

namespace {

constexpr std::int64_t kDaySeconds = 86400;

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

GuardTime ClockSteps::Look(const GuardTime& wall, std::optional<std::int64_t>& stepped) {
  stepped.reset();
  if (last_) {
    // If the wall clock gains 3610 s while 10 s pass, the step is 3600000 ms.
    const std::int64_t step = (wall.utc_seconds - last_->utc_seconds) * 1000 -
                              (wall.elapsed_milliseconds - last_->elapsed_milliseconds);
    if (step > kToleranceMilliseconds || step < -kToleranceMilliseconds) {
      offset_ += step;
      stepped = step / 1000;
    }
  }
  // Stored after a step too, or the next look would count it again.
  last_ = wall;
  if (offset_ == 0) return wall;
  // The same wall time on a calendar that never saw the steps.
  const std::int64_t local =
      DayNumber(wall.date) * kDaySeconds + wall.seconds_into_day - FloorDivide(offset_, 1000);
  GuardTime own = wall;
  own.date = DateOfDayNumber(FloorDivide(local, kDaySeconds));
  own.seconds_into_day = static_cast<std::int32_t>(local - FloorDivide(local, kDaySeconds) * kDaySeconds);
  return own;
}

}  // namespace daylimit
