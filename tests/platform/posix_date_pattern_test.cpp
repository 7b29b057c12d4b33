/*
 * Turns strftime date formats into the program's own patterns, renders them and compares the text
 * with strftime's for the same day; the last test tells plain locale names from real ones.
 */
#include "platform/posix/date_pattern_posix.h"

#include <gtest/gtest.h>

#include <array>

#include "usage/date_text.h"

namespace daylimit {
namespace {

TEST(PosixDatePatternTest, LocaleFormatsRenderTheSameTextAsStrftime) {
  static const std::array<const char*, 10> kFormats{{
      "%m/%d/%Y", "%d/%m/%y", "%d.%m.%Y", "%Y-%m-%d", "%Y年%m月%d日", "%e/%-m/%Y", "%D", "%F",
      "%d %b %Y", "%A %B %d \"%Y\""}};
  // std::tm counts years from 1900 and months from 0, so 124, 2 and 15 mean 15 March 2024, the day
  // rendered below.
  std::tm date{};
  date.tm_year = 124;
  date.tm_mon = 2;
  date.tm_mday = 15;
  date.tm_wday = 5;
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    DateFormat settings;
    settings.short_date_pattern = DatePatternFromStrftime(format, date);
    char expected[64];
    // strftime returns 0 when the text does not fit, which makes expected an empty string here.
    expected[std::strftime(expected, sizeof expected, format, &date)] = '\0';
    EXPECT_EQ(RenderDateText(settings, {2024, 3, 15, 5}), expected);
  }
}

TEST(PosixDatePatternTest, UnpaddedAndSpacePaddedDaysDropThePadding) {
  std::tm date{};
  DateFormat settings;
  // For the 5th, strftime's own %e would write a space before the digit.
  settings.short_date_pattern = DatePatternFromStrftime("%e.%-m.%Y", date);
  EXPECT_EQ(RenderDateText(settings, {2024, 3, 5, 2}), "5.3.2024");
}

TEST(PosixDatePatternTest, PlainLocalesGiveNoSettings) {
  for (const char* name : {"", "C", "POSIX", "C.UTF-8", "C.utf8"}) EXPECT_TRUE(IsPlainLocaleName(name)) << name;
  for (const char* name : {"en_US.UTF-8", "zh_CN.UTF-8", "de_DE"}) EXPECT_FALSE(IsPlainLocaleName(name)) << name;
}

}  // namespace
}  // namespace daylimit
