/*
 * Turns the days into sealed text and back, one line each. ParseHistory puts the lines it can read
 * through RememberDay, so newest first, one entry a date and the age limit hold for what it
 * returns, whatever order the lines had. FormatHistory writes the days in the order given and does
 * not sort them.
 */
#include "guard/files/guard_history.h"

#include <algorithm>
#include <cstdint>

#include "guard/time/calendar.h"
#include "guard/files/sealed_file.h"
#include "usage/integer_text.h"

namespace daylimit {

namespace {

std::optional<std::int32_t> Number(const std::string& text) {
  const std::optional<std::int64_t> value = PlainNumber(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::optional<HistoryDay> ParseDay(const std::string& line) {
  std::vector<std::string> words;
  // The test is <= so that a space at the end still yields an empty word: a good line with one
  // added counts five words and is refused.
  for (std::size_t start = 0; start <= line.size();) {
    std::size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  if (words.size() != 4) return std::nullopt;
  const auto date = ParseIsoDate(words[0]);
  const auto total = Number(words[1]);
  const auto limit = words[2] == "-" ? std::optional<std::int32_t>() : Number(words[2]);
  const auto extra = Number(words[3]);
  // An empty limit means no limit only when the word was "-"; otherwise the number was bad.
  if (!date || !total || (!limit && words[2] != "-") || !extra) return std::nullopt;
  return HistoryDay{*date, *total, limit, *extra};
}

}  // namespace

std::string FormatHistory(const std::vector<HistoryDay>& days) {
  std::string lines;
  for (const HistoryDay& day : days) {
    lines += IsoDateText(day.date) + " " + IntegerText(day.total) + " " +
             (day.limit ? IntegerText(*day.limit) : std::string("-")) + " " + IntegerText(day.extra) + "\r\n";
  }
  return SealedFile(lines, kHistorySize);
}

std::optional<std::vector<HistoryDay>> ParseHistory(const std::string& bytes) {
  std::vector<HistoryDay> days;
  if (bytes.find_first_not_of(" \r\n") == std::string::npos) return days;
  const std::optional<std::string> lines = UnsealedLines(bytes);
  if (!lines) return std::nullopt;
  for (std::size_t start = 0; start < lines->size();) {
    const std::size_t end = lines->find("\r\n", start);
    if (end == std::string::npos) break;
    // A line that does not parse is passed over and the others are kept; of two lines for one date
    // the later wins.
    if (const auto day = ParseDay(lines->substr(start, end - start))) RememberDay(days, *day);
    start = end + 2;
  }
  return days;
}

void RememberDay(std::vector<HistoryDay>& days, const HistoryDay& day) {
  const std::int64_t number = DayNumber(day.date);
  const auto at = std::find_if(days.begin(), days.end(),
                               [&](const HistoryDay& other) { return DayNumber(other.date) <= number; });
  if (at != days.end() && DayNumber(at->date) == number) {
    *at = day;
  } else {
    days.insert(at, day);
  }
  // front exists because day was just placed, and it is the newest. If its number is 1000, days
  // 634 and older go and 635 stays, 366 dates at most.
  const std::int64_t oldest = DayNumber(days.front().date) - kHistoryDays;
  days.erase(std::remove_if(days.begin(), days.end(),
                            [&](const HistoryDay& other) { return DayNumber(other.date) <= oldest; }),
             days.end());
}

}  // namespace daylimit
