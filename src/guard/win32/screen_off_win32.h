// Modern Standby's screen-off time, left out of the guard's clock.
//
// The guard counts with the unbiased interrupt time, which Microsoft
// documents as leaving out the time in sleep and hibernation (S3, S4), and
// of nothing else. Modern Standby (connected standby, S0 low-power idle) is
// neither: the computer stays in S0 with its screen off, and nothing
// promises that the clock stops through a closed lid. So the system's power
// notifications decide, not the clock: such a computer enters standby when
// its console's display goes off and leaves it when the display comes on,
// which the system tells a service (GUID_CONSOLE_DISPLAY_STATE,
// SERVICE_CONTROL_POWEREVENT). Each spell is measured on that clock itself,
// so one it already left out takes nothing more, and the count never goes
// back. So on
// a computer that has Modern Standby (the power platform's AoAc) the
// time with the console's display off counts for no one. Elsewhere the
// display's state changes nothing: a screen that goes dark on a computer
// that sleeps the usual way is a computer still on.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/native_system.h"

namespace daylimit::win32 {

// The system's power capabilities say it has Modern Standby.
bool HasModernStandby();

// The unbiased interrupt time in milliseconds.
std::uint64_t UnbiasedMilliseconds();

// The service's control handler tells it of the display; the guard's thread
// reads it. One at a time.
class ScreenOffTime {
 public:
  ScreenOffTime() { ::InitializeCriticalSection(&lock_); }
  ~ScreenOffTime() { ::DeleteCriticalSection(&lock_); }
  ScreenOffTime(const ScreenOffTime&) = delete;
  ScreenOffTime& operator=(const ScreenOffTime&) = delete;

  // The console's display at now (UnbiasedMilliseconds): off, or on (or
  // dimmed, which is on).
  void Display(bool on, std::uint64_t now);
  // The screen-off time until now, a spell still under way included.
  std::uint64_t OffUntil(std::uint64_t now) const;

 private:
  mutable CRITICAL_SECTION lock_;
  std::uint64_t total_ = 0;
  bool off_ = false;
  std::uint64_t off_since_ = 0;
};

// The system as the guard counts with it: its uptime without the screen-off
// time, when one is given.
class GuardSystemWin32 : public NativeSystem {
 public:
  explicit GuardSystemWin32(const ScreenOffTime* screen_off) : screen_off_(screen_off) {}
  std::uint32_t UptimeMilliseconds() override;

 private:
  const ScreenOffTime* const screen_off_;
};

}  // namespace daylimit::win32
