/*
 * Reads a signed amount of hours and minutes into seconds, refusing with a UsageError anything
 * malformed, zero or above the limit.
 */
#include "guard/cli/grant_amount.h"

#include "guard/cli/guard_options.h"
#include "guard/files/grant.h"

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
    // Stops once the number passes the limit, so a long row of digits cannot overflow; a digit
    // still waiting then means too much.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && number <= kMostGrantSeconds) {
      number = number * 10 + (text[at++] - '0');
    }
    if (at == digits) throw bad("give minutes (90), hours (1h) or both (1h30m)");
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') throw bad("at most 24 hours");
    // A missing unit means minutes, so "1h30" equals "1h30m": 60 + 30 = 90 minutes, 5400 s.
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
    // Checked on the sum as well, since hours and minutes may each fit alone.
    if (minutes * 60 > kMostGrantSeconds) throw bad("at most 24 hours");
  }
  if (minutes == 0) throw bad("nothing to grant");
  const std::int32_t seconds = static_cast<std::int32_t>(minutes * 60);
  return negative ? -seconds : seconds;
}

}  // namespace daylimit
