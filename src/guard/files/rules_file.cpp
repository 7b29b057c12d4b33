/*
 * Reads the parent's rules text into a RulesFile and writes one back as text. ParseRulesFile takes
 * the bytes line by line, drops comments, and either switches to an account's rules at a header or
 * has ParseRule store the line in the rules now current. The helpers below throw a LineError for a
 * bad line; it is caught for that line alone, so one pass gathers the errors of the whole file,
 * and rules are returned only if there were none. Formatting groups days that share a value, and
 * the comparisons tell whether two sets of rules are the same.
 */
#include "guard/files/rules_file.h"

#include <algorithm>
#include <cstdio>

#include "guard/time/calendar.h"

namespace daylimit {

// These two stand outside the unnamed namespace because the header declares them; comparing
// optional limits and vectors of ranges further down relies on them.
bool operator==(const TimeRange& a, const TimeRange& b) { return a.begin == b.begin && a.end == b.end; }
bool operator==(const TimeLimit& a, const TimeLimit& b) { return a.seconds == b.seconds; }

namespace {

// Monday first, as a parent reads a week; the index is CalendarDate::weekday.
constexpr std::array<const char*, 7> kDayNames = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
// Turns a place in the written week into a weekday index: place 0 is Monday, index 1, and place 6
// is Sunday, index 0.
constexpr std::array<int, 7> kMondayFirst = {1, 2, 3, 4, 5, 6, 0};

using DaySet = std::array<bool, 7>;

// What is wrong with a line, as the parent reads it.
struct LineError {
  // Thrown without a line number, which the helpers do not know; ParseRulesFile adds it where it
  // catches the error.
  std::string reason;
};

// Changes ASCII letters alone, without the locale, so the bytes of other UTF-8 letters stay as
// they are.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Decodes each character to its code, since the byte pattern alone would let some forbidden codes
// through. The bytes E2 82 AC, for one, give 2, then 0x82, then 0x20AC, which is allowed.
bool ValidUtf8(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    int more = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++at;
      // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2 and the
      // check after the loop need not cover that length.
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, code = lead & 0x07;
    } else {
      return false;
    }
    // The last byte needed is at + more, so a character cut off by the end of the line is refused
    // before the loop reads past it.
    if (at + more >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and beyond U+10FFFF.
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += more + 1;
  }
  return true;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && Blank(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !Blank(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && Blank(text[begin])) ++begin;
  while (end > begin && Blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Knows lowercase names only; ParseDays lowers the word before it splits it.
std::optional<int> DayIndex(const std::string& name) {
  for (int day = 0; day < 7; ++day) {
    if (name == kDayNames[day]) return day;
  }
  return std::nullopt;
}

// Splits at commas and adds each piece to one set, so repeated or overlapping days do no harm. An
// empty word, a doubled comma or a comma at the end leaves an empty piece, which is refused.
DaySet ParseDays(const std::string& word) {
  const std::string text = Lower(word);
  const std::string how = "write mon, tue, wed, thu, fri, sat, sun, a range (mon-fri), a list (sat,sun) or all";
  DaySet days{};
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    const std::string piece = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (piece.empty()) throw LineError{"a day is missing in '" + word + "': " + how};
    const std::size_t dash = piece.find('-');
    if (piece == "all") {
      days.fill(true);
    } else if (dash == std::string::npos) {
      const std::optional<int> day = DayIndex(piece);
      if (!day) throw LineError{"unknown day '" + piece + "': " + how};
      days[*day] = true;
    } else {
      const std::optional<int> first = DayIndex(piece.substr(0, dash));
      const std::optional<int> last = DayIndex(piece.substr(dash + 1));
      if (!first || !last) throw LineError{"unknown days '" + piece + "': " + how};
      // The loop below would take "mon-mon" as Monday alone, though its writer may have meant a
      // whole week, so it is refused.
      if (*first == *last) throw LineError{"'" + piece + "' goes from a day to itself: write the day alone, or all"};
      // Forward through the week, past Sunday if it must: fri-mon is four days.
      for (int day = *first;; day = (day + 1) % 7) {
        // The day is set before the test, so the last one is included: fri-mon sets 5, 6, 0 and 1,
        // then stops.
        days[day] = true;
        if (day == *last) break;
      }
    }
    if (comma == std::string::npos) return days;
    at = comma + 1;
  }
}

// Hours, minutes and seconds in that order, each at most once; a bare
// number alone is minutes, and so is one after hours ("1h30").
std::int32_t ParseAmount(const std::string& word, std::int32_t most, const std::string& most_text) {
  const std::string text = Lower(word);
  const LineError bad{"bad amount '" + word + "': write 1h30m, 45m or 90s (a bare number is minutes), 0 for no use or none for no limit"};
  if (text.empty()) throw bad;
  std::int64_t seconds = 0;
  std::size_t at = 0;
  char last_unit = 0;
  while (at < text.size()) {
    std::int64_t number = 0;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      number = number * 10 + (text[at++] - '0');
      // Tested at each digit, so a long row of digits stops here before it can overflow. A number
      // let through is at most most, and even times 3600 it fits 64 bits.
      if (number > std::int64_t{most}) throw LineError{"'" + word + "' is too much: " + most_text};
    }
    if (at == digits) throw bad;
    char unit = at < text.size() ? text[at++] : 0;
    if (unit == 0) {
      if (last_unit != 0 && last_unit != 'h') throw bad;
      unit = 'm';
    }
    const int order = unit == 'h' ? 1 : unit == 'm' ? 2 : unit == 's' ? 3 : 0;
    const int last_order = last_unit == 'h' ? 1 : last_unit == 'm' ? 2 : last_unit == 's' ? 3 : 0;
    // Units must strictly rise in order, which refuses both "30m1h" and "1h1h"; order 0 is an
    // unknown unit.
    if (order == 0 || order <= last_order) throw bad;
    seconds += number * (unit == 'h' ? 3600 : unit == 'm' ? 60 : 1);
    if (seconds > most) throw LineError{"'" + word + "' is too much: " + most_text};
    last_unit = unit;
  }
  return static_cast<std::int32_t>(seconds);
}

TimeLimit ParseLimit(const std::string& word, std::int32_t most, const std::string& most_text) {
  // None is a TimeLimit without seconds, a rule in its own right: it differs from 0, which means
  // no use, and from a day that has no rule.
  if (Lower(word) == "none") return TimeLimit{};
  return TimeLimit{ParseAmount(word, most, most_text)};
}

TimeRange ParseRange(const std::string& word) {
  const std::size_t dash = word.find('-');
  const LineError bad{"bad range '" + word + "': write HH:MM-HH:MM, as in 07:00-21:00 (24:00 is the day's end)"};
  if (dash == std::string::npos) throw bad;
  const std::optional<std::int32_t> begin = ParseClockText(word.substr(0, dash));
  const std::optional<std::int32_t> end = ParseClockText(word.substr(dash + 1));
  if (!begin || !end) throw bad;
  // Both ends are seconds into the same day, so 07:00-21:00 becomes 25200 to 75600, while
  // 22:00-06:00 would run backwards.
  if (*end <= *begin) {
    throw LineError{"range '" + word +
                    "' does not end after it begins: one across midnight is written as two, as in 22:00-24:00 and "
                    "00:00-06:00"};
  }
  return TimeRange{*begin, *end};
}

AllowedHours ParseHours(const std::vector<std::string>& words, std::size_t from, const std::string& example) {
  if (from >= words.size()) throw LineError{"no range given: write " + example};
  AllowedHours hours;
  for (std::size_t k = from; k < words.size(); ++k) hours.push_back(ParseRange(words[k]));
  // Sorted by begin, so checking neighbours is enough to find an overlap, and the same ranges
  // typed in another order compare equal.
  std::sort(hours.begin(), hours.end(), [](const TimeRange& a, const TimeRange& b) { return a.begin < b.begin; });
  for (std::size_t k = 1; k < hours.size(); ++k) {
    // An end is not inside its range, so 08:00-12:00 and 12:00-14:00 may touch.
    if (hours[k].begin < hours[k - 1].end) {
      throw LineError{"ranges " + ClockText(hours[k - 1].begin) + "-" + ClockText(hours[k - 1].end) + " and " +
                      ClockText(hours[k].begin) + "-" + ClockText(hours[k].end) + " overlap"};
    }
  }
  return hours;
}

// "2027-01-01" or "2027-01-01..2027-01-03".
std::pair<CalendarDate, CalendarDate> ParseDates(const std::string& word) {
  const std::size_t dots = word.find("..");
  // Without dots this takes the whole word, and a single date becomes a range that begins and ends
  // on it.
  const std::string first_text = word.substr(0, dots);
  const std::string last_text = dots == std::string::npos ? first_text : word.substr(dots + 2);
  const std::optional<CalendarDate> first = ParseIsoDate(first_text);
  const std::optional<CalendarDate> last = ParseIsoDate(last_text);
  if (!first || !last) {
    throw LineError{"bad date '" + word + "': write a date as 2027-01-01, or dates as 2027-01-01..2027-01-03"};
  }
  if (DayNumber(*last) < DayNumber(*first)) throw LineError{"'" + word + "' ends before it begins"};
  return {*first, *last};
}

const std::string kDayMost = "a day has at most 24h";
const std::string kWeekMost = "a week has at most 168h";

// Names the first word too many, which is words[count] as counting starts at 0. The verb counts as
// a word, so "limit mon 1h" has three.
void ExpectCount(const std::vector<std::string>& words, std::size_t count, const std::string& example) {
  if (words.size() < count) throw LineError{"too short: write " + example};
  if (words.size() > count) throw LineError{"'" + words[count] + "' is one word too many: write " + example};
}

// Needs at least one word; ParseRulesFile skips blank lines before it calls this. Each branch
// parses all its words before it stores anything, so a line that throws leaves rules unchanged.
void ParseRule(const std::vector<std::string>& words, Rules& rules) {
  const std::string verb = Lower(words[0]);
  if (verb == "limit") {
    const std::string example = "limit DAYS AMOUNT, as in limit mon-fri 1h30m";
    ExpectCount(words, 3, example);
    const DaySet days = ParseDays(words[1]);
    const TimeLimit limit = ParseLimit(words[2], kDaySeconds, kDayMost);
    for (int day = 0; day < 7; ++day) {
      // Overwrites what an earlier line set for the day, and that is how a later line wins: "limit
      // all 1h" and then "limit sat 2h" leaves Saturday at 7200 seconds and the others at 3600.
      if (days[day]) rules.limits[day] = limit;
    }
  } else if (verb == "hours") {
    const std::string example = "hours DAYS HH:MM-HH:MM ..., as in hours mon-fri 07:00-21:00";
    if (words.size() < 2) throw LineError{"too short: write " + example};
    const DaySet days = ParseDays(words[1]);
    const AllowedHours hours = ParseHours(words, 2, example);
    for (int day = 0; day < 7; ++day) {
      if (days[day]) rules.hours[day] = hours;
    }
  } else if (verb == "week") {
    ExpectCount(words, 2, "week AMOUNT, as in week 12h");
    rules.week = ParseLimit(words[1], kWeekSeconds, kWeekMost);
  } else if (verb == "on") {
    const std::string example = "on DATES limit AMOUNT or on DATES hours HH:MM-HH:MM ..., as in on 2027-01-01 limit 4h";
    if (words.size() < 3) throw LineError{"too short: write " + example};
    const auto [first, last] = ParseDates(words[1]);
    const std::string kind = Lower(words[2]);
    if (kind == "limit") {
      ExpectCount(words, 4, "on DATES limit AMOUNT, as in on 2027-01-01 limit 4h");
      // Dated rules are appended, not merged: their order in the vector is what tells which one
      // holds where dates overlap.
      rules.dated_limits.push_back({first, last, ParseLimit(words[3], kDaySeconds, kDayMost)});
    } else if (kind == "hours") {
      rules.dated_hours.push_back({first, last, ParseHours(words, 3, "on DATES hours HH:MM-HH:MM ...")});
    } else {
      throw LineError{"'" + words[2] + "' after the dates: write limit or hours"};
    }
  } else {
    throw LineError{"unknown rule '" + words[0] + "': write limit, hours, week, on or [account NAME]"};
  }
}

// "[account NAME]": the name, which may hold blanks and any letters.
std::string ParseHeader(const std::string& line) {
  const LineError bad{"bad header: write [account NAME]"};
  const std::size_t close = line.find(']');
  // The first closing bracket ends the header, so a name cannot hold one. Only blanks may follow
  // it, as the caller has already cut any comment.
  if (close == std::string::npos || !Trimmed(line.substr(close + 1)).empty()) throw bad;
  const std::string inside = Trimmed(line.substr(1, close - 1));
  // A blank must follow the keyword, which keeps "[accounts x]" from passing as an account. The
  // size is tested before inside[7] is read.
  if (Lower(inside.substr(0, 7)) != "account" || inside.size() < 8 || !Blank(inside[7])) throw bad;
  const std::string name = Trimmed(inside.substr(8));
  if (name.empty()) throw LineError{"no account name: write [account NAME]"};
  for (const char c : name) {
    // The cast matters where char is signed: the bytes of non-ASCII letters would be negative
    // there and count as control characters. A tab inside the name is refused too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) throw LineError{"a control character in the account name"};
  }
  return name;
}

// Days grouped Monday first: "mon-fri", "sat,sun", "all".
std::string DaysText(const DaySet& days) {
  if (std::all_of(days.begin(), days.end(), [](bool on) { return on; })) return "all";
  std::string text;
  for (int k = 0; k < 7;) {
    if (!days[kMondayFirst[k]]) {
      ++k;
      continue;
    }
    int end = k;
    while (end + 1 < 7 && days[kMondayFirst[end + 1]]) ++end;
    if (!text.empty()) text += ",";
    text += kDayNames[kMondayFirst[k]];
    if (end - k >= 2) {
      text += std::string("-") + kDayNames[kMondayFirst[end]];
    } else if (end == k + 1) {
      text += std::string(",") + kDayNames[kMondayFirst[end]];
    }
    k = end + 1;
  }
  return text;
}

std::string LimitText(const TimeLimit& limit) { return limit.seconds ? AmountText(*limit.seconds) : "none"; }

// Each range brings its own leading space, so callers put no space after the days or the verb.
std::string HoursText(const AllowedHours& hours) {
  std::string text;
  for (const TimeRange& range : hours) text += " " + ClockText(range.begin) + "-" + ClockText(range.end);
  return text;
}

std::string DatesText(const CalendarDate& first, const CalendarDate& last) {
  return DayNumber(first) == DayNumber(last) ? IsoDateText(first) : IsoDateText(first) + ".." + IsoDateText(last);
}

// One line for each value the days share, in the order of their first day.
template <typename Value, typename Write>
void WriteByDay(const std::array<std::optional<Value>, 7>& by_day, const std::string& verb, Write write,
                std::string& out) {
  // Days already covered by an earlier line. With mon-fri at 1h30m but Wednesday at 2h, Monday's
  // turn writes "limit mon,tue,thu,fri 1h30m" and marks all four, then Wednesday gets its own
  // line. No day appears in two lines of a verb, so none overrides another when read back.
  DaySet written{};
  for (const int day : kMondayFirst) {
    if (!by_day[day] || written[day]) continue;
    DaySet days{};
    for (const int other : kMondayFirst) days[other] = by_day[other] && *by_day[other] == *by_day[day];
    for (int other = 0; other < 7; ++other) written[other] = written[other] || days[other];
    out += verb + " " + DaysText(days) + write(*by_day[day]) + "\n";
  }
}

std::string RulesText(const Rules& rules) {
  std::string out;
  WriteByDay(rules.limits, "limit", [](const TimeLimit& limit) { return " " + LimitText(limit); }, out);
  WriteByDay(rules.hours, "hours", HoursText, out);
  if (rules.week) out += "week " + LimitText(*rules.week) + "\n";
  // Kept in vector order, since reading back must give the same precedence. Limits and hours live
  // in separate vectors, so writing all limits first changes nothing.
  for (const DatedLimit& dated : rules.dated_limits) {
    out += "on " + DatesText(dated.first, dated.last) + " limit " + LimitText(dated.limit) + "\n";
  }
  for (const DatedHours& dated : rules.dated_hours) {
    out += "on " + DatesText(dated.first, dated.last) + " hours" + HoursText(dated.hours) + "\n";
  }
  return out;
}

}  // namespace

bool operator==(const DatedLimit& a, const DatedLimit& b) {
  return DayNumber(a.first) == DayNumber(b.first) && DayNumber(a.last) == DayNumber(b.last) && a.limit == b.limit;
}

bool operator==(const DatedHours& a, const DatedHours& b) {
  return DayNumber(a.first) == DayNumber(b.first) && DayNumber(a.last) == DayNumber(b.last) && a.hours == b.hours;
}

bool operator==(const Rules& a, const Rules& b) {
  return a.limits == b.limits && a.hours == b.hours && a.week == b.week && a.dated_limits == b.dated_limits &&
         a.dated_hours == b.dated_hours;
}

// Accounts are compared by position, so the same accounts in another order count as different
// files.
bool operator==(const RulesFile& a, const RulesFile& b) {
  if (!(a.computer == b.computer) || a.accounts.size() != b.accounts.size()) return false;
  for (std::size_t k = 0; k < a.accounts.size(); ++k) {
    if (a.accounts[k].name != b.accounts[k].name || !(a.accounts[k].rules == b.accounts[k].rules)) return false;
  }
  return true;
}

RulesParse ParseRulesFile(const std::string& bytes) {
  RulesParse parse;
  RulesFile file;
  // Points at the rules that lines now go to, the computer's until a header appears. It may point
  // into file.accounts, whose elements can move when it grows, so it is set anew after each
  // push_back.
  Rules* rules = &file.computer;
  std::size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // The count goes up for blank, comment and bad lines too, so it matches what an editor shows. An
  // empty file has no lines and yields a RulesFile without rules.
  for (int number = 1; at < bytes.size(); ++number) {
    const std::size_t newline = bytes.find('\n', at);
    std::string line = bytes.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
    at = newline == std::string::npos ? bytes.size() : newline + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      // Checked before the comment is cut off, so a comment in another encoding is refused as
      // well.
      if (!ValidUtf8(line)) throw LineError{"not UTF-8 text: save the file as UTF-8"};
      const std::string text = Trimmed(line.substr(0, line.find('#')));
      if (text.empty()) continue;
      if (text[0] == '[') {
        const std::string name = ParseHeader(text);
        const auto known = std::find_if(file.accounts.begin(), file.accounts.end(),
                                        [&](const AccountRules& account) { return account.name == name; });
        if (known != file.accounts.end()) {
          rules = &known->rules;
        } else {
          file.accounts.push_back({name, {}});
          rules = &file.accounts.back().rules;
        }
        continue;
      }
      ParseRule(Words(text), *rules);
    } catch (const LineError& error) {
      // Parsing goes on after a bad line so that all errors are reported together. After a bad
      // header the old section stays current, which does not matter because the file is then
      // refused.
      parse.errors.push_back({number, error.reason});
    }
  }
  if (parse.errors.empty()) parse.rules = std::move(file);
  return parse;
}

std::string RulesLineText(const RulesLine& line) { return "line " + std::to_string(line.number) + ": " + line.text; }

std::string FormatRulesFile(const RulesFile& rules) {
  std::string out = RulesText(rules.computer);
  // A header is written even for an account without rules, so the account survives being read
  // back.
  for (const AccountRules& account : rules.accounts) out += "[account " + account.name + "]\n" + RulesText(account.rules);
  return out;
}

// Leaves out units that are zero: 5400 gives "1h30m", 90 gives "1m30s" and 3605 gives "1h5s". Zero
// needs its own case, as it would otherwise give an empty text, which ParseAmount refuses.
std::string AmountText(std::int32_t seconds) {
  if (seconds == 0) return "0";
  std::string text;
  if (seconds >= 3600) text += std::to_string(seconds / 3600) + "h";
  if (seconds % 3600 >= 60) text += std::to_string(seconds % 3600 / 60) + "m";
  if (seconds % 60 != 0) text += std::to_string(seconds % 60) + "s";
  return text;
}

// Seconds below a full minute are dropped; 86400 comes out as "24:00".
std::string ClockText(std::int32_t seconds_into_day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds_into_day / 3600, seconds_into_day % 3600 / 60);
  return text;
}

std::optional<std::int32_t> ParseClockText(const std::string& text) {
  const std::size_t colon = text.find(':');
  // One or two digits before the colon and exactly two after it. A second colon fails the digit
  // test below.
  if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3) return std::nullopt;
  int parts[2] = {0, 0};
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (k == colon) continue;
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
    int& part = parts[k < colon ? 0 : 1];
    part = part * 10 + (text[k] - '0');
  }
  // Hour 24 is allowed with 00 minutes alone, so "24:00" gives 86400 and "24:30" gives none.
  if (parts[1] > 59 || parts[0] > 24 || (parts[0] == 24 && parts[1] != 0)) return std::nullopt;
  return parts[0] * 3600 + parts[1] * 60;
}

}  // namespace daylimit
