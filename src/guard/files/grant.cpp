/*
 * Writes and reads a grant as one line of day and seconds, with a second line when there is an end
 * time. Reading refuses the whole grant when either line is bad, and leaves comparing the day with
 * today to the caller.
 */
#include "guard/files/grant.h"

#include "guard/time/calendar.h"
#include "guard/files/rules_file.h"
#include "guard/files/sealed_file.h"
#include "usage/integer_text.h"

namespace daylimit {

namespace {

constexpr const char* kUntilWord = "until ";

}  // namespace

std::string FormatGrant(const Grant& grant) {
  std::string bytes = IsoDateText(grant.day) + "*" + IntegerText(grant.seconds) + "\r\n";
  if (grant.until) bytes += kUntilWord + ClockText(*grant.until) + "\r\n";
  return bytes;
}

std::optional<Grant> ParseGrant(const std::string& bytes) {
  const std::size_t first_end = bytes.find_first_of("\r\n");
  const std::string line = bytes.substr(0, first_end);
  const std::size_t star = line.find('*');
  if (star == std::string::npos) return std::nullopt;
  const std::optional<CalendarDate> day = ParseIsoDate(line.substr(0, star));
  const std::optional<std::int64_t> seconds = PlainNumber(line.substr(star + 1));
  // The range is checked while the number is still 64 bits wide, so the narrowing below cannot
  // change it.
  if (!day || !seconds || *seconds < -kMostGrantSeconds || *seconds > kMostGrantSeconds) return std::nullopt;
  Grant grant{*day, static_cast<std::int32_t>(*seconds), std::nullopt};

  // A file of the one line, as every grant before "until" was.
  std::size_t at = first_end == std::string::npos ? bytes.size() : first_end;
  while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) ++at;
  if (at == bytes.size()) return grant;
  // With no line end after at, npos minus at is still a huge count, and substr stops at the end of
  // bytes.
  const std::string second = bytes.substr(at, bytes.find_first_of("\r\n", at) - at);
  if (second.rfind(kUntilWord, 0) != 0) return std::nullopt;
  grant.until = ParseClockText(second.substr(std::string(kUntilWord).size()));
  if (!grant.until) return std::nullopt;
  return grant;
}


}  // namespace daylimit
