#include "guard/win32/zone_win32.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace daylimit::win32 {

namespace {

constexpr wchar_t kGuardKey[] = L"SOFTWARE\\daylimit\\guard";
constexpr wchar_t kZonesKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";

// The registry's TZI value (REG_TZI_FORMAT).
struct RegistryTzi {
  LONG bias;
  LONG standard_bias;
  LONG daylight_bias;
  SYSTEMTIME standard_date;
  SYSTEMTIME daylight_date;
};

// A switch in TZI form: wDay is the week of the month, 5 the last. Some
// zones switch at 23:59:59.999, which is midnight.
ZoneSwitch SwitchOf(const SYSTEMTIME& time) {
  const int seconds = time.wHour * 3600 + time.wMinute * 60 + time.wSecond + (time.wMilliseconds > 0);
  return {time.wMonth, time.wDay, time.wDayOfWeek, seconds / 3600, seconds / 60 % 60, seconds % 60};
}

ZoneRules RulesOf(LONG bias, LONG standard_bias, LONG daylight_bias, const SYSTEMTIME& standard_date,
                  const SYSTEMTIME& daylight_date) {
  return {bias, standard_bias, daylight_bias, SwitchOf(standard_date), SwitchOf(daylight_date)};
}

// The machine's registry as this exe's bitness sees it, where the installer
// of the same bitness wrote.
bool ReadValue(const WideText& key, const wchar_t* value, DWORD type, void* data, DWORD& size) {
  DWORD got_type = 0;
  const LSTATUS status =
      ::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, type == REG_SZ ? RRF_RT_REG_SZ : RRF_RT_REG_BINARY,
                     &got_type, data, &size);
  return status == ERROR_SUCCESS;
}

}  // namespace

std::optional<ZoneRules> RegistryZoneRules(const std::string& name) {
  if (name.empty()) return std::nullopt;
  WideText key(kZonesKey);
  key += std::wstring_view(WideFromUtf8(name).c_str());
  RegistryTzi tzi{};
  DWORD size = sizeof tzi;
  if (!ReadValue(key, L"TZI", REG_BINARY, &tzi, size) || size != sizeof tzi) return std::nullopt;
  return RulesOf(tzi.bias, tzi.standard_bias, tzi.daylight_bias, tzi.standard_date, tzi.daylight_date);
}

std::optional<std::string> StoredZoneName() {
  wchar_t name[128] = {};
  DWORD size = sizeof name;
  if (!ReadValue(WideText(kGuardKey), L"TimeZoneKeyName", REG_SZ, name, size) || name[0] == L'\0') {
    return std::nullopt;
  }
  return Utf8FromWide(name);
}

ZoneRules GuardZoneRules(GuardLog& log) {
  const std::optional<std::string> stored = StoredZoneName();
  if (stored) {
    if (const std::optional<ZoneRules> rules = RegistryZoneRules(*stored)) {
      log.Info("the guard's day is in the time zone " + *stored);
      return *rules;
    }
  }
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  ::GetDynamicTimeZoneInformation(&zone);
  const std::string missing =
      stored ? "the guard's time zone " + *stored + " is unknown" : std::string("no time zone stored for the guard");
  log.Failure(missing + "; its day follows the system's zone " + Utf8FromWide(zone.TimeZoneKeyName) +
              " as of this start, which a user may change");
  return RulesOf(zone.Bias, zone.StandardBias, zone.DaylightBias, zone.StandardDate, zone.DaylightDate);
}

}  // namespace daylimit::win32
