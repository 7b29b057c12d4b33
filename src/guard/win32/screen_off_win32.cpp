#include "guard/win32/screen_off_win32.h"

namespace daylimit::win32 {

// The platform's information (Windows 8 on) from CallNtPowerInformation,
// which powrprof.dll exports: loaded from the system folder when asked, so
// that the exe imports no more than it did. Earlier Windows has no Modern
// Standby, and answers no.
bool HasModernStandby() {
  const HMODULE powrprof = ::LoadLibraryExW(L"powrprof.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!powrprof) return false;
  using Call = LONG(WINAPI*)(POWER_INFORMATION_LEVEL, PVOID, ULONG, PVOID, ULONG);
  const auto call = reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(powrprof, "CallNtPowerInformation")));
  POWER_PLATFORM_INFORMATION platform{};
  const bool got = call && call(PlatformInformation, nullptr, 0, &platform, sizeof platform) == 0;
  ::FreeLibrary(powrprof);
  return got && platform.AoAc;
}

// As NativeSystem asks for it: Windows before 7 lacks it.
std::uint64_t UnbiasedMilliseconds() {
  using QueryUnbiased = BOOL(WINAPI*)(PULONGLONG);
  static const auto query = reinterpret_cast<QueryUnbiased>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "QueryUnbiasedInterruptTime")));
  ULONGLONG hundred_nanoseconds = 0;
  if (query && query(&hundred_nanoseconds)) return hundred_nanoseconds / 10000u;
  return ::GetTickCount64();
}

void ScreenOffTime::Display(bool on, std::uint64_t now) {
  ::EnterCriticalSection(&lock_);
  if (!on && !off_) {
    off_ = true;
    off_since_ = now;
  } else if (on && off_) {
    off_ = false;
    if (now > off_since_) total_ += now - off_since_;
  }
  ::LeaveCriticalSection(&lock_);
}

std::uint64_t ScreenOffTime::OffUntil(std::uint64_t now) const {
  ::EnterCriticalSection(&lock_);
  const std::uint64_t off = total_ + (off_ && now > off_since_ ? now - off_since_ : 0);
  ::LeaveCriticalSection(&lock_);
  return off;
}

// The same clock NativeSystem counts with, less the screen-off time.
std::uint32_t GuardSystemWin32::UptimeMilliseconds() {
  if (!screen_off_) return NativeSystem::UptimeMilliseconds();
  const std::uint64_t now = UnbiasedMilliseconds();
  return static_cast<std::uint32_t>(now - screen_off_->OffUntil(now));
}

}  // namespace daylimit::win32
