/*
 * Checks that rules text is parsed into rules and written back in one canonical form, and that
 * faulty lines are reported by number and reason. Two tables drive much of it: good lines go
 * through ParseRulesFile and then FormatRulesFile and are compared as text, bad lines are compared
 * by their error. A parse with errors yields no rules, so the tests assert that rules are there
 * before looking inside. The later tests look at the parsed values themselves, the round trip, and
 * the spelling of amounts and clock times.
 */
#include "guard/files/rules_file.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace daylimit {
namespace {

// Good text and the rules it gives, told in the canonical form.
struct GoodCase {
  const char* text;
  const char* rules;
};

// Days are sorted from Monday and joined into runs: fri-mon covers fri, sat, sun and mon, so it
// comes back as mon,fri-sun. A bare number is minutes, also after hours, so 1h30 is 1h30m; 90s
// carries over to 1m30s. A later line replaces an earlier one day by day, which is why limit all
// 1h followed by sat,sun 3h leaves mon-fri for the first. Ranges are sorted, and touching ones
// stay two.
const std::array kGood{
    GoodCase{"limit mon-fri 1h30m", "limit mon-fri 1h30m\n"},
    GoodCase{"LIMIT Sat,Sun 3H", "limit sat,sun 3h\n"},
    GoodCase{"limit all 45", "limit all 45m\n"},
    GoodCase{"limit tue 1h30", "limit tue 1h30m\n"},
    GoodCase{"limit mon 90s", "limit mon 1m30s\n"},
    GoodCase{"limit mon 1h0m30s", "limit mon 1h30s\n"},
    GoodCase{"limit mon 24h", "limit mon 24h\n"},
    GoodCase{"limit mon,wed 0", "limit mon,wed 0\n"},
    GoodCase{"limit mon 0m", "limit mon 0\n"},
    GoodCase{"limit all none", "limit all none\n"},
    GoodCase{"limit fri-mon 1h", "limit mon,fri-sun 1h\n"},  // forward through Sunday
    GoodCase{"limit sun-thu 1h", "limit mon-thu,sun 1h\n"},
    GoodCase{"limit mon,wed-fri,sat 2h", "limit mon,wed-sat 2h\n"},
    GoodCase{"limit mon-sun 2h", "limit all 2h\n"},
    GoodCase{"hours mon-fri 07:00-21:00", "hours mon-fri 07:00-21:00\n"},
    GoodCase{"hours sat,sun 14:00-22:00 8:00-12:00", "hours sat,sun 08:00-12:00 14:00-22:00\n"},
    GoodCase{"hours all 20:00-24:00 00:00-06:30", "hours all 00:00-06:30 20:00-24:00\n"},
    GoodCase{"hours mon 08:00-12:00 12:00-14:00", "hours mon 08:00-12:00 12:00-14:00\n"},  // touching
    GoodCase{"week 12h", "week 12h\n"},
    GoodCase{"week 168h", "week 168h\n"},
    GoodCase{"week none", "week none\n"},
    GoodCase{"on 2027-01-01..2027-01-03 limit 4h", "on 2027-01-01..2027-01-03 limit 4h\n"},
    GoodCase{"on 2027-01-01 hours 08:00-23:00", "on 2027-01-01 hours 08:00-23:00\n"},
    GoodCase{"on 2027-01-01..2027-01-01 LIMIT none", "on 2027-01-01 limit none\n"},
    GoodCase{"  limit mon 1h   # the day's time", "limit mon 1h\n"},
    GoodCase{"\tlimit\tmon\t1h", "limit mon 1h\n"},
    GoodCase{"# only a comment, 周末", ""},
    GoodCase{"", ""},
    GoodCase{"\xEF\xBB\xBFlimit all 1h", "limit all 1h\n"},  // a BOM
    GoodCase{"limit all 1h\r\nlimit sat,sun 3h\r\n", "limit mon-fri 1h\nlimit sat,sun 3h\n"},  // later replaces
    GoodCase{"week 10h\nweek 12h", "week 12h\n"},
    GoodCase{"hours all 08:00-20:00\nhours sun 10:00-12:00", "hours mon-sat 08:00-20:00\nhours sun 10:00-12:00\n"},
    GoodCase{"[account anna]", "[account anna]\n"},
    GoodCase{"[ Account  Anna Li ]  # her own", "[account Anna Li]\n"},
    GoodCase{"[account 小明]\nlimit all 1h", "[account 小明]\nlimit all 1h\n"},
    GoodCase{"limit all 2h\n[account anna]\nlimit all 1h\n[account ben]\nweek 5h\n[account anna]\nhours all 08:00-20:00",
             "limit all 2h\n[account anna]\nlimit all 1h\nhours all 08:00-20:00\n[account ben]\nweek 5h\n"},
};

TEST(RulesFileTest, GoodLinesGiveTheirRules) {
  for (const GoodCase& row : kGood) {
    SCOPED_TRACE(row.text);
    const RulesParse parse = ParseRulesFile(row.text);
    ASSERT_TRUE(parse.rules.has_value());
    EXPECT_TRUE(parse.errors.empty());
    EXPECT_EQ(FormatRulesFile(*parse.rules), row.rules);
  }
}

struct BadCase {
  std::string line;
  std::string reason;
};

// These shared endings must stand above kBad: globals in one file that are built at run time are
// built in the order they are written, and kBad joins these strings while it is being built.
const std::string kDays = ": write mon, tue, wed, thu, fri, sat, sun, a range (mon-fri), a list (sat,sun) or all";
// Opens with the quote that closes the faulty word, so a row stops right after that word: bad
// amount '1x and then this.
const std::string kAmount =
    "': write 1h30m, 45m or 90s (a bare number is minutes), 0 for no use or none for no limit";
const std::string kRange = "': write HH:MM-HH:MM, as in 07:00-21:00 (24:00 is the day's end)";
const std::string kLimit = "write limit DAYS AMOUNT, as in limit mon-fri 1h30m";

// Many rows are near misses of good ones. 1h30 is good but 1m30 is not, 24:00 may end a range but
// 24:30 may not, and 2027-02-30 has the right form but is no date. An amount of eleven digits does
// not fit in 32 bits and must still be called too much, not wrap round into a valid one.
const std::array kBad{
    BadCase{"limits mon 1h", "unknown rule 'limits': write limit, hours, week, on or [account NAME]"},
    BadCase{"mon 1h", "unknown rule 'mon': write limit, hours, week, on or [account NAME]"},
    BadCase{"limit mo 1h", "unknown day 'mo'" + kDays},
    BadCase{"limit mon-fry 1h", "unknown days 'mon-fry'" + kDays},
    BadCase{"limit mon,,fri 1h", "a day is missing in 'mon,,fri'" + kDays},
    BadCase{"limit mon-mon 1h", "'mon-mon' goes from a day to itself: write the day alone, or all"},
    BadCase{"limit mon", "too short: " + kLimit},
    BadCase{"limit mon 1h 30m", "'30m' is one word too many: " + kLimit},
    BadCase{"limit mon 1x", "bad amount '1x" + kAmount},
    BadCase{"limit mon -30m", "bad amount '-30m" + kAmount},
    BadCase{"limit mon 30m1h", "bad amount '30m1h" + kAmount},
    BadCase{"limit mon 1m30", "bad amount '1m30" + kAmount},
    BadCase{"limit mon h", "bad amount 'h" + kAmount},
    BadCase{"limit mon 25h", "'25h' is too much: a day has at most 24h"},
    BadCase{"limit mon 99999999999", "'99999999999' is too much: a day has at most 24h"},
    BadCase{"week 169h", "'169h' is too much: a week has at most 168h"},
    BadCase{"week", "too short: write week AMOUNT, as in week 12h"},
    BadCase{"hours mon", "no range given: write hours DAYS HH:MM-HH:MM ..., as in hours mon-fri 07:00-21:00"},
    BadCase{"hours mon 7-21", "bad range '7-21" + kRange},
    BadCase{"hours mon 08:00-24:30", "bad range '08:00-24:30" + kRange},
    BadCase{"hours mon 08:60-09:00", "bad range '08:60-09:00" + kRange},
    BadCase{"hours mon 8:00", "bad range '8:00" + kRange},
    BadCase{"hours mon 22:00-06:00",
            "range '22:00-06:00' does not end after it begins: one across midnight is written as two, as in "
            "22:00-24:00 and 00:00-06:00"},
    BadCase{"hours mon 08:00-12:00 11:00-14:00", "ranges 08:00-12:00 and 11:00-14:00 overlap"},
    BadCase{"on 2027-02-30 limit 1h",
            "bad date '2027-02-30': write a date as 2027-01-01, or dates as 2027-01-01..2027-01-03"},
    BadCase{"on 2027-01-03..2027-01-01 limit 1h", "'2027-01-03..2027-01-01' ends before it begins"},
    BadCase{"on 2027-01-01 week 1h", "'week' after the dates: write limit or hours"},
    BadCase{"on 2027-01-01",
            "too short: write on DATES limit AMOUNT or on DATES hours HH:MM-HH:MM ..., as in on 2027-01-01 limit 4h"},
    BadCase{"on 2027-01-01 limit", "too short: write on DATES limit AMOUNT, as in on 2027-01-01 limit 4h"},
    BadCase{"on 2027-01-01 hours", "no range given: write on DATES hours HH:MM-HH:MM ..."},
    BadCase{"[account]", "bad header: write [account NAME]"},
    BadCase{"[account ]", "bad header: write [account NAME]"},
    BadCase{"[user anna]", "bad header: write [account NAME]"},
    BadCase{"[account anna", "bad header: write [account NAME]"},
    BadCase{"[account anna] limit all 1h", "bad header: write [account NAME]"},
    BadCase{"limit mon 1h # \xFF", "not UTF-8 text: save the file as UTF-8"},
    BadCase{"limit mon 1h # \xC0\xAF", "not UTF-8 text: save the file as UTF-8"},  // overlong
    BadCase{"\xEF\xBB\xBFlimit mon 1h", "unknown rule '\xEF\xBB\xBFlimit': write limit, hours, week, on or [account NAME]"},  // a BOM not at the start
};

TEST(RulesFileTest, BadLinesSayWhatIsWrong) {
  for (const BadCase& row : kBad) {
    SCOPED_TRACE(row.line);
    const RulesParse parse = ParseRulesFile("# before\n" + row.line + "\n");
    EXPECT_FALSE(parse.rules.has_value());
    ASSERT_EQ(parse.errors.size(), 1u);
    EXPECT_EQ(parse.errors[0].number, 2);
    EXPECT_EQ(parse.errors[0].text, row.reason);
  }
}

TEST(RulesFileTest, AFileWithBadLinesIsRefusedWholeAndEachBadLineIsNamed) {
  const std::string bytes =
      "\xEF\xBB\xBF# the school week\r\n"
      "limit mon-fri 1h30m\r\n"
      "limit sat,sun 3h\r\n"
      "limit mo 1h\r\n"
      "\r\n"
      "hours all 21:00-07:00   # across midnight\r\n"
      "week 12h";  // no line end at the end
  const RulesParse parse = ParseRulesFile(bytes);
  EXPECT_FALSE(parse.rules.has_value());
  ASSERT_EQ(parse.errors.size(), 2u);
  EXPECT_EQ(RulesLineText(parse.errors[0]), "line 4: unknown day 'mo'" + kDays);
  EXPECT_EQ(parse.errors[1].number, 6);
}

TEST(RulesFileTest, AccountsAreKeptApartAndANameSeenTwiceIsOneAccount) {
  const RulesParse parse = ParseRulesFile(
      "limit all 2h\n"
      "[account anna]\n"
      "limit all 1h\n"
      "[account ben]\n"
      "week 5h\n"
      "[account anna]\n"
      "hours all 08:00-20:00\n");
  ASSERT_TRUE(parse.rules.has_value());
  const RulesFile& rules = *parse.rules;
  // The word all fills every weekday, so one index stands for the rest; 2h is 7200 s.
  EXPECT_EQ(rules.computer.limits[3], TimeLimit{7200});
  // Rules below a header stay with that account: anna's hours and ben's week do not reach the
  // computer's.
  EXPECT_FALSE(rules.computer.hours[3].has_value());
  EXPECT_FALSE(rules.computer.week.has_value());
  // Three headers but two accounts, in the order they first appear; the second anna section adds
  // its hours to her limit of 3600 s.
  ASSERT_EQ(rules.accounts.size(), 2u);
  EXPECT_EQ(rules.accounts[0].name, "anna");
  EXPECT_EQ(rules.accounts[0].rules.limits[3], TimeLimit{3600});
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(rules.accounts[0].rules.hours[3], (AllowedHours{{8 * 3600, 20 * 3600}}));
  EXPECT_EQ(rules.accounts[1].name, "ben");
  EXPECT_EQ(rules.accounts[1].rules.week, TimeLimit{5 * 3600});
}

TEST(RulesFileTest, TheCanonicalFormParsesBackToTheSameRules) {
  // Later lines cut into earlier ones here: none on wed splits the mon-fri limit in two, and
  // sun-tue takes new hours, leaving the earlier ones to wed-fri and sat.
  const std::string parent =
      "\xEF\xBB\xBF"
      "limit mon-fri 1h30m          # the daily limit on these days\n"
      "limit sat,sun 3h\n"
      "limit wed none\n"
      "hours mon-fri 07:00-21:00    # the computer may be used only inside these ranges\n"
      "hours sat,sun 08:00-12:00 14:00-22:00\n"
      "hours sun-tue 06:00-06:30\n"
      "week 12h                     # at most this much from Monday to Sunday\n"
      "on 2027-01-01..2027-01-03 limit 4h           # a date or a range of dates\n"
      "on 2027-01-01..2027-01-03 hours 08:00-23:00\n"
      "on 2027-01-02 limit 0\n"
      "on 2026-12-24..2027-01-06 hours 08:00-12:00 12:00-24:00\n"
      "[account 小明]\n"
      "limit fri 20m15s\n";
  const RulesParse first = ParseRulesFile(parent);
  ASSERT_TRUE(first.rules.has_value());
  const std::string canonical = FormatRulesFile(*first.rules);
  const RulesParse again = ParseRulesFile(canonical);
  ASSERT_TRUE(again.rules.has_value()) << canonical;
  // Equal rules show that nothing was lost; equal text on the next line shows that writing the
  // canonical form again changes nothing.
  EXPECT_EQ(*again.rules, *first.rules);
  EXPECT_EQ(FormatRulesFile(*again.rules), canonical);
  // The dated rules keep their order: where dates overlap, the later holds.
  EXPECT_NE(canonical.find("on 2027-01-01..2027-01-03 limit 4h\non 2027-01-02 limit 0\n"), std::string::npos)
      << canonical;
}

TEST(RulesFileTest, AmountsAndClockTimesAreWrittenAsParentsWriteThem) {
  struct Row {
    std::int32_t seconds;
    const char* amount;
    // Drops the seconds, so 90 gives 00:01 and 3605 gives 01:00, while the amount keeps them.
    // 86400 is written 24:00, not 00:00, since it is the end of a day.
    const char* clock;
  };
  for (const Row& row : {Row{0, "0", "00:00"}, Row{90, "1m30s", "00:01"}, Row{5400, "1h30m", "01:30"},
                         Row{75600, "21h", "21:00"}, Row{86400, "24h", "24:00"}, Row{3605, "1h5s", "01:00"}}) {
    SCOPED_TRACE(row.amount);
    EXPECT_EQ(AmountText(row.seconds), row.amount);
    EXPECT_EQ(ClockText(row.seconds), row.clock);
  }
}

}  // namespace
}  // namespace daylimit
