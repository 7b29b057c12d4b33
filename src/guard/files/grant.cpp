#include "guard/files/grant.h"

#include "guard/time/calendar.h"
#include "guard/files/sealed_file.h"
#include "usage/integer_text.h"

namespace daylimit {

std::string FormatGrant(const Grant& grant) {
  return IsoDateText(grant.day) + "*" + IntegerText(grant.seconds) + "\r\n";
}

std::optional<Grant> ParseGrant(const std::string& bytes) {
  const std::string line = bytes.substr(0, bytes.find_first_of("\r\n"));
  const std::size_t star = line.find('*');
  if (star == std::string::npos) return std::nullopt;
  const std::optional<CalendarDate> day = ParseIsoDate(line.substr(0, star));
  const std::optional<std::int64_t> seconds = PlainNumber(line.substr(star + 1));
  if (!day || !seconds || *seconds < -kMostGrantSeconds || *seconds > kMostGrantSeconds) return std::nullopt;
  return Grant{*day, static_cast<std::int32_t>(*seconds)};
}

}  // namespace daylimit
