#include "guard/win32/zone_win32.h"

#include <windows.h>

#include <string>
#include <utility>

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

// The guard's own key in the machine's registry as this exe's bitness sees
// it, where the installer of the same bitness wrote.
bool ReadText(const WideText& key, const wchar_t* value, wchar_t* text, DWORD& size) {
  return ::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS;
}

class Key {
 public:
  // The 64-bit view, which a 32-bit process on 64-bit Windows would not see
  // otherwise.
  Key(HKEY parent, const wchar_t* name) {
    if (::RegOpenKeyExW(parent, name, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) ::RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }

  std::optional<ZoneRules> Tzi(const wchar_t* value) const {
    RegistryTzi tzi{};
    DWORD size = sizeof tzi;
    if (!key_ || ::RegGetValueW(key_, nullptr, value, RRF_RT_REG_BINARY, nullptr, &tzi, &size) != ERROR_SUCCESS ||
        size != sizeof tzi) {
      return std::nullopt;
    }
    return RulesOf(tzi.bias, tzi.standard_bias, tzi.daylight_bias, tzi.standard_date, tzi.daylight_date);
  }
  std::optional<int> Number(const wchar_t* value) const {
    DWORD number = 0;
    DWORD size = sizeof number;
    if (!key_ || ::RegGetValueW(key_, nullptr, value, RRF_RT_REG_DWORD, nullptr, &number, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return static_cast<int>(number);
  }

 private:
  HKEY key_ = nullptr;
};

// Each year's rules from the zone's Dynamic DST key; a year missing from it
// keeps the year before's. Nothing when the zone has no such key.
void ReadYears(const Key& zone, ZoneRulesByYear& rules) {
  const Key dynamic(zone.get(), L"Dynamic DST");
  const std::optional<int> first = dynamic.Number(L"FirstEntry");
  const std::optional<int> last = dynamic.Number(L"LastEntry");
  if (!first || !last || *last < *first || *last - *first > 1000) return;
  std::optional<ZoneRules> before;
  for (int year = *first; year <= *last; ++year) {
    if (const std::optional<ZoneRules> of_year = dynamic.Tzi(std::to_wstring(year).c_str())) before = of_year;
    rules.years.push_back(before.value_or(rules.standing));
  }
  rules.first_year = *first;
}

}  // namespace

std::optional<ZoneRulesByYear> RegistryZoneRules(const std::string& name) {
  if (name.empty()) return std::nullopt;
  WideText key_name(kZonesKey);
  key_name += std::wstring_view(WideFromUtf8(name).c_str());
  const Key zone(HKEY_LOCAL_MACHINE, key_name.c_str());
  const std::optional<ZoneRules> standing = zone.Tzi(L"TZI");
  if (!standing) return std::nullopt;
  ZoneRulesByYear rules{*standing, 0, {}};
  ReadYears(zone, rules);
  return rules;
}

ZoneRulesByYear WithoutDaylightSaving(ZoneRulesByYear rules) {
  rules.standing.standard_date = {};
  rules.standing.daylight_date = {};
  rules.standing.daylight_bias_minutes = 0;
  rules.years.clear();
  return rules;
}

bool StoredDaylightSavingOff() {
  DWORD off = 0;
  DWORD size = sizeof off;
  return ::RegGetValueW(HKEY_LOCAL_MACHINE, kGuardKey, L"DynamicDaylightTimeDisabled", RRF_RT_REG_DWORD, nullptr,
                        &off, &size) == ERROR_SUCCESS &&
         off != 0;
}

std::optional<std::string> StoredZoneName() {
  wchar_t name[128] = {};
  DWORD size = sizeof name;
  if (!ReadText(WideText(kGuardKey), L"TimeZoneKeyName", name, size) || name[0] == L'\0') {
    return std::nullopt;
  }
  return Utf8FromWide(name);
}

ZoneRulesByYear GuardZoneRules(GuardLog& log) {
  const std::optional<std::string> stored = StoredZoneName();
  if (stored) {
    if (const std::optional<ZoneRulesByYear> rules = RegistryZoneRules(*stored)) {
      if (StoredDaylightSavingOff()) {
        log.Info("the guard's day is in the time zone " + *stored + ", without daylight saving");
        return WithoutDaylightSaving(*rules);
      }
      log.Info("the guard's day is in the time zone " + *stored);
      return *rules;
    }
  }
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  ::GetDynamicTimeZoneInformation(&zone);
  const std::string missing =
      stored ? "the guard's time zone " + *stored + " is unknown" : std::string("no time zone stored for the guard");
  const std::string system_zone = Utf8FromWide(zone.TimeZoneKeyName);
  log.Failure(missing + "; its day follows the system's zone " + system_zone +
              " as of this start, which a user may change");
  ZoneRulesByYear rules = RegistryZoneRules(system_zone).value_or(ZoneRulesByYear{
      RulesOf(zone.Bias, zone.StandardBias, zone.DaylightBias, zone.StandardDate, zone.DaylightDate), 0, {}});
  return zone.DynamicDaylightTimeDisabled ? WithoutDaylightSaving(std::move(rules)) : rules;
}

}  // namespace daylimit::win32
