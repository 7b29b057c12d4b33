/*
 * Turns a date into text by walking the pattern once from left to right, each step consuming a
 * quoted section, a separator, a literal byte or a run of one token letter. Names come from the
 * user's settings, with the English tables below filling any gap. Under the default pattern and
 * separator, 7 March 2025 becomes "3/7/25".
 */
#include "usage/date_text.h"

#include <cctype>

namespace daylimit {

namespace {

// Pads after the remainder is taken, so the year 2005 gives "05" and the month 12 stays "12".
std::string TwoDigits(int value) {
  std::string text = std::to_string(value % 100);
  return text.size() < 2 ? "0" + text : text;
}

std::string Name(const std::string& name, const char* fallback) {
  return name.empty() ? std::string(fallback) : name;
}

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",
                                   "May",     "June",     "July",      "August",
                                   "September", "October", "November", "December"};
// Sunday comes first, matching the weekday numbers of CalendarDate.
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

}  // namespace

std::string RenderDateText(const DateFormat& format, const CalendarDate& date) {
  // The conditional yields a temporary string, which this reference keeps alive until the function
  // returns.
  const std::string& pattern =
      format.short_date_pattern.empty() ? std::string(kDefaultShortDatePattern)
                                        : format.short_date_pattern;
  const std::string separator =
      format.date_separator.size() == 1 ? format.date_separator : std::string(kDefaultDateSeparator);
  // Out-of-range values fall back to index 0 only to keep the name lookups inside their tables;
  // the numeric tokens still print the month and day as given.
  const int month_index = (date.month >= 1 && date.month <= 12) ? date.month - 1 : 0;
  const int day_index = (date.weekday >= 0 && date.weekday <= 6) ? date.weekday : 0;

  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '\'' || c == '"') {
      // The section ends at the same kind of quote that opened it, so the other kind can stand
      // inside. Without a closing quote, the rest of the pattern is copied.
      const std::size_t close = pattern.find(c, i + 1);
      const std::size_t end = close == std::string::npos ? pattern.size() : close;
      out.append(pattern, i + 1, end - i - 1);
      i = close == std::string::npos ? end : close + 1;
      continue;
    }
    if (c == '/') {
      out += separator;
      ++i;
      continue;
    }
    if (lower != 'd' && lower != 'm' && lower != 'y') {
      out += c;
      ++i;
      continue;
    }
    // Upper and lower case count as one run, so "Mm" is a two-letter month token.
    std::size_t run = 1;
    while (i + run < pattern.size() &&
           std::tolower(static_cast<unsigned char>(pattern[i + run])) == lower)
      ++run;
    i += run;
    if (lower == 'y') {
      out += run <= 2 ? TwoDigits(date.year) : std::to_string(date.year);
    } else if (lower == 'm') {
      if (run == 1) out += std::to_string(date.month);
      else if (run == 2) out += TwoDigits(date.month);
      else if (run == 3) out += Name(format.short_month_names[month_index], kShortMonths[month_index]);
      else out += Name(format.long_month_names[month_index], kLongMonths[month_index]);
    } else {
      if (run == 1) out += std::to_string(date.day);
      else if (run == 2) out += TwoDigits(date.day);
      else if (run == 3) out += Name(format.short_day_names[day_index], kShortDays[day_index]);
      else out += Name(format.long_day_names[day_index], kLongDays[day_index]);
    }
  }
  return out;
}

std::string TodayDateText(System& system) {
  // The settings are read anew each time: a change applies to the next text.
  return RenderDateText(system.ShortDateFormat(), system.LocalDate());
}

}  // namespace daylimit
