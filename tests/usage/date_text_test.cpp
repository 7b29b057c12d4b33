/*
 * Renders calendar dates through RenderDateText with hand-made settings and compares the text byte
 * for byte. A table covers the pattern language, and two further tests cover replaced month and
 * day names and the varying length of the result.
 */
#include "usage/date_text.h"

#include <gtest/gtest.h>

#include <array>

namespace daylimit {
namespace {

// Sets just the pattern and the separator. The month and day names keep the defaults of
// DateFormat, and the rows expecting Mar, Tue or Sunday rely on those.
DateFormat Format(const char* pattern, const char* separator) {
  DateFormat format;
  format.short_date_pattern = pattern;
  format.date_separator = separator;
  return format;
}

struct DateCase {
  const char* pattern;
  const char* separator;
  // The fourth number is the weekday counted from 0 for Sunday, so 2 gives Tue.
  CalendarDate date;
  const char* text;
};

TEST(DateTextTest, RendersThePatternsTokens) {
  // The length of a run of letters picks the form: one y gives 05 for 2005, while five still give
  // the four digits 2024.
  static const std::array<DateCase, 22> kCases{{
      {"", "", {2024, 3, 5, 2}, "3/5/24"},  // no settings: m/d/yy with "/"
      {"m/d/yy", "/", {2024, 3, 5, 2}, "3/5/24"},
      {"M/d/yyyy", "/", {2024, 3, 5, 2}, "3/5/2024"},
      {"MM/dd/yyyy", "/", {2024, 3, 5, 2}, "03/05/2024"},
      {"mm/dd/yy", "/", {2009, 11, 25, 3}, "11/25/09"},
      {"dd.MM.yyyy", ".", {2024, 3, 5, 2}, "05.03.2024"},
      {"d/M/yyyy", ".", {2024, 3, 5, 2}, "5.3.2024"},  // "/" is the separator
      {"yyyy/M/d", "-", {2024, 1, 12, 5}, "2024-1-12"},
      {"yyyy/M/d", "", {2024, 1, 12, 5}, "2024/1/12"},    // no separator: "/"
      {"yyyy/M/d", "::", {2024, 1, 12, 5}, "2024/1/12"},  // not one byte: "/"
      {"yyyy-MM-dd", "/", {2024, 1, 2, 2}, "2024-01-02"},  // "-" is plain text
      {"yyyy'年'M'月'd'日'", "/", {2024, 3, 5, 2}, "2024年3月5日"},
      {"\"day\" d", "/", {2024, 3, 5, 2}, "day 5"},
      {"'d/m' d", "-", {2024, 3, 5, 2}, "d/m 5"},  // quoted tokens stay text
      {"dd-MMM-yy", "/", {2024, 3, 5, 2}, "05-Mar-24"},
      {"MMMM d, yyyy", "/", {2024, 12, 31, 2}, "December 31, 2024"},
      {"ddd d", "/", {2024, 3, 5, 2}, "Tue 5"},
      {"dddd", "/", {2024, 3, 3, 0}, "Sunday"},
      {"yyyyy", "/", {2024, 3, 5, 2}, "2024"},
      {"y", "/", {2005, 3, 5, 2}, "05"},
      {"YYYY/MM/DD", "/", {2024, 3, 5, 2}, "2024/03/05"},  // case does not matter
      {"'open", "/", {2024, 3, 5, 2}, "open"},  // an unclosed quote runs to the end
  }};
  for (const auto& [pattern, separator, date, text] : kCases) {
    SCOPED_TRACE(std::string("pattern ") + pattern + " separator " + separator);
    EXPECT_EQ(RenderDateText(Format(pattern, separator), date), text);
  }
}

TEST(DateTextTest, UsesTheSettingsNamesForMonthsAndDays) {
  DateFormat format = Format("d mmm yyyy dddd", "/");
  // Both lists are indexed from 0, but months are numbered from 1: index 2 is March here and
  // Tuesday below.
  format.short_month_names[2] = "mars";
  format.long_day_names[2] = "mardi";
  EXPECT_EQ(RenderDateText(format, {2024, 3, 5, 2}), "5 mars 2024 mardi");
}

TEST(DateTextTest, TheTextsLengthFollowsTheDate) {
  // The record has no fixed width: "2024/1/1" is a prefix of "2024/1/12".
  const DateFormat format = Format("yyyy/M/d", "/");
  const std::string first = RenderDateText(format, {2024, 1, 1, 1});
  const std::string twelfth = RenderDateText(format, {2024, 1, 12, 5});
  EXPECT_EQ(first, "2024/1/1");
  EXPECT_EQ(twelfth, "2024/1/12");
  // Compares the first eight bytes of the later date, 2024/1/1, with the whole of the earlier one.
  EXPECT_EQ(twelfth.compare(0, first.size(), first), 0);
}

}  // namespace
}  // namespace daylimit
