// A timer on its own message-only window, counting with the system's timer
// service from the moment it is made.
#pragma once

#include <functional>

#include "window/components.h"
#include "window/win32/window_base_win32.h"

namespace daylimit::win32 {

class TimerWin32 : public Timer, public WindowBase<TimerWin32> {
 public:
  // on_timer runs at every WM_TIMER while the timer is enabled. Throws when
  // the system has no timer to give.
  TimerWin32(unsigned interval_ms, std::function<void()> on_timer);

  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept;

 private:
  void Start();

  unsigned interval_ms_;
  std::function<void()> on_timer_;
  bool enabled_ = false;
};

}  // namespace daylimit::win32
