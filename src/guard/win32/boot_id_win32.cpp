#include "guard/win32/boot_id_win32.h"

#include <windows.h>

#include <optional>

namespace daylimit::win32 {

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns
constexpr std::int64_t kSeconds1601To1970 = 11'644'473'600;

std::int64_t FileTimeNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// SYSTEM_TIMEOFDAY_INFORMATION, of which the boot time and its bias are read.
struct TimeOfDay {
  LARGE_INTEGER boot_time;
  LARGE_INTEGER current_time;
  LARGE_INTEGER time_zone_bias;
  ULONG time_zone_id;
  ULONG reserved;
  ULONGLONG boot_time_bias;
  ULONGLONG sleep_time_bias;
};
constexpr ULONG kSystemTimeOfDayInformation = 3;

// The kernel's boot time and bias, in 100 ns since 1601; none when they
// cannot be had.
// NOTE: from ntdll at run time, so that the exe imports no DLL beyond the
// documented ones.
std::optional<TimeOfDay> KernelTimeOfDay() {
  using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto query =
      ntdll ? reinterpret_cast<Query>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQuerySystemInformation")))
            : nullptr;
  TimeOfDay time{};
  ULONG got = 0;
  if (!query || query(kSystemTimeOfDayInformation, &time, sizeof time, &got) < 0) return std::nullopt;
  return time;
}

}  // namespace

std::int64_t UtcSecondsNow() { return FileTimeNow() / kTicksPerSecond - kSeconds1601To1970; }

std::string BootIdOf(std::int64_t boot_time, std::uint64_t boot_time_bias) {
  // The bias is a signed sum kept unsigned: the difference wraps alike.
  const auto started = static_cast<std::int64_t>(static_cast<std::uint64_t>(boot_time) - boot_time_bias);
  return std::to_string(started / kTicksPerSecond);
}

std::string BootIdNow() {
  const std::optional<TimeOfDay> time = KernelTimeOfDay();
  if (time && time->boot_time.QuadPart > 0) return BootIdOf(time->boot_time.QuadPart, time->boot_time_bias);
  // Now less the time since the boot, to 10 s, so that the two readings'
  // small drift gives the same text.
  std::int64_t seconds = FileTimeNow() / kTicksPerSecond - static_cast<std::int64_t>(::GetTickCount64() / 1000);
  seconds = (seconds + 5) / 10 * 10;
  return std::to_string(seconds);
}

}  // namespace daylimit::win32
