// Timers on message-only windows: WM_TIMER runs the event while enabled.
#include "window/win32/timer_win32.h"

#include <utility>

namespace daylimit::win32 {

namespace {

constexpr const wchar_t* kClassName = L"DaylimitTimerWindow";
constexpr UINT_PTR kTimerId = 1;

}  // namespace

TimerWin32::TimerWin32(unsigned interval_ms, std::function<void()> on_timer)
    : interval_ms_(interval_ms), on_timer_(std::move(on_timer)) {
  RegisterClassOnce(kClassName, nullptr);
  CreateHandle(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE);
  Start();
}

void TimerWin32::Start() {
  if (!::SetTimer(handle(), kTimerId, interval_ms_, nullptr))
    throw Error("Not enough timers available");
  enabled_ = true;
}

void TimerWin32::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  if (enabled) {
    Start();
  } else {
    // Also drops a WM_TIMER already waiting in the queue.
    ::KillTimer(handle(), kTimerId);
    enabled_ = false;
  }
}

LRESULT TimerWin32::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_TIMER && wparam == kTimerId) {
    if (enabled_) on_timer_();
    return 0;
  }
  return ::DefWindowProcW(handle(), message, wparam, lparam);
}

}  // namespace daylimit::win32
