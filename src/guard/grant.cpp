/*
 * Turns a typed amount into signed seconds, and carries a grant to and from its one-line file
 * form, "date*seconds". Typed text is refused with a UsageError that says why, while file bytes
 * that do not hold a grant just give no value. Both ways in hold the amount to kMostGrantSeconds
 * on either side of zero.
 */
#include "guard/grant.h"

#include "guard/guard_day.h"
#include "guard/guard_options.h"
#include "guard/sealed_file.h"
#include "usage/integer_text.h"

namespace daylimit {

std::int32_t ParseGrantAmount(const std::string& text) {
  const auto bad = [&](const std::string& why) { return UsageError("bad amount '" + text + "': " + why); };
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative || (!text.empty() && text[0] == '+')) ++at;
  if (at == text.size()) throw bad("give minutes (90), hours (1h) or both (1h30m)");

  std::int64_t minutes = 0;
  bool hours_seen = false;
  bool unit_seen = false;
  while (at < text.size()) {
    std::int64_t number = 0;
    const std::size_t digits = at;
    // Stopping once number passes kMostGrantSeconds keeps a long run of digits from overflowing; a
    // digit left over then means the amount is too large.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && number <= kMostGrantSeconds) {
      number = number * 10 + (text[at++] - '0');
    }
    if (at == digits) throw bad("give minutes (90), hours (1h) or both (1h30m)");
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') throw bad("at most 24 hours");
    // A number with no unit counts as minutes, so "1h30" is 60 + 30 = 90 minutes, or 5400 seconds.
    // Hours may only come first and minutes only last: "30m1h" is refused.
    const char unit = at < text.size() ? text[at++] : 'm';
    if (unit == 'h' && !hours_seen && !unit_seen) {
      hours_seen = true;
      minutes += number * 60;
    } else if (unit == 'm' && at == text.size()) {
      minutes += number;
    } else {
      throw bad("give minutes (90), hours (1h) or both (1h30m)");
    }
    unit_seen = true;
    if (minutes * 60 > kMostGrantSeconds) throw bad("at most 24 hours");
  }
  if (minutes == 0) throw bad("nothing to grant");
  const std::int32_t seconds = static_cast<std::int32_t>(minutes * 60);
  return negative ? -seconds : seconds;
}

std::string FormatGrant(const Grant& grant) {
  return IsoDateText(grant.day) + "*" + IntegerText(grant.seconds) + "\r\n";
}

std::optional<Grant> ParseGrant(const std::string& bytes) {
  // Only the first line counts; what follows it is ignored.
  const std::string line = bytes.substr(0, bytes.find_first_of("\r\n"));
  const std::size_t star = line.find('*');
  if (star == std::string::npos) return std::nullopt;
  const std::optional<CalendarDate> day = ParseIsoDate(line.substr(0, star));
  const std::optional<std::int64_t> seconds = PlainNumber(line.substr(star + 1));
  if (!day || !seconds || *seconds < -kMostGrantSeconds || *seconds > kMostGrantSeconds) return std::nullopt;
  return Grant{*day, static_cast<std::int32_t>(*seconds)};
}

}  // namespace daylimit
