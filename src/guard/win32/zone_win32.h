// The guard's time zone on Windows: the one the installer stored where only
// administrators can write (HKLM\SOFTWARE\daylimit\guard TimeZoneKeyName),
// with its rules from the system's list of zones, each year's where they
// change by year, read once at start. A zone a standard user picks later
// changes nothing for the guard.
#pragma once

#include <optional>
#include <string>

#include "guard/engine/failure_log.h"
#include "guard/time/zone_rules.h"

namespace daylimit::win32 {

// The rules of a zone of the system's list (its TZI value under
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\Time Zones, and each
// year's under its Dynamic DST key); none for an unknown name. The list is
// read in the 64-bit registry, the system's own, by a 32-bit guard too.
std::optional<ZoneRulesByYear> RegistryZoneRules(const std::string& name);

// The zone stored for the guard's day; none when there is none.
std::optional<std::string> StoredZoneName();

// The stored zone's rules; the system's current zone, logged once, when none
// is stored or the stored one is unknown. Without daylight saving where an
// administrator switched it off ("adjust for daylight saving time"): the
// installer stores that beside the zone (DynamicDaylightTimeDisabled), as
// the system keeps it beside its own.
ZoneRulesByYear GuardZoneRules(GuardLog& log);

}  // namespace daylimit::win32
