// The parent's verbs against the guard's files in a sandbox: what they
// print, their exit codes, and what grant writes.
#include "guard/cli/command_line.h"
#include "guard/cli/guard_verbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "guard/cli/grant_amount.h"
#include "guard/engine/day_rules.h"
#include "guard/files/grant.h"
#include "guard/time/calendar.h"
#include "guard/files/guard_history.h"
#include "guard/files/rules_file.h"
#include "guard/files/guard_texts.h"
#include "platform/native_system.h"
#include "support/sandbox.h"

namespace daylimit {
namespace {

// Runs the guard's command verbs in process and compares their exit codes, their English and
// Chinese text and the files they leave. The fixtures lay out status, grant, history and rules
// files in a sandbox, Run passes an argument list through option parsing to the verb, and the text
// of the last run stays in out_ and err_ for the checks. Time comes from now_ and kNow instead of
// the machine's clock, so ages and remaining times are exact. Plain tests beside them call the
// parsers and formatters directly. Some tests run several commands in a row and depend on the file
// the previous one left.
constexpr std::int64_t kNow = 1709640000;  // UTC seconds, on 2024-03-05 for the guard

class GuardVerbsTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    // The base set-up must come first: the folder below is created by a relative path and belongs
    // inside the sandbox.
    SandboxTest::SetUp();
    std::filesystem::create_directory("state");
  }

  // Runs daylimit-guard with the arguments and --state-dir state.
  int Run(std::vector<const char*> arguments, bool chinese = false) {
    arguments.insert(arguments.begin(), "daylimit-guard");
    arguments.push_back("--state-dir");
    arguments.push_back("state");
    GuardOptions defaults;
    defaults.conf_path = "etc/conf.dat";
    const GuardOptions options =
        ParseGuardOptions(static_cast<int>(arguments.size()), arguments.data(), defaults);
    VerbContext context{system_, GuardPathsOf(options, {"status", "notice"}), now_, chinese, {}, {}, caller_, {}};
    const int code = RunGuardVerb(options, context);
    out_ = context.out;
    err_ = context.err;
    return code;
  }

  // Publishes a status for 2024-03-05 as the guard would, with no week's figure, no named end and
  // no rules problem. Those fields have tests of their own further down.
  static void WriteStatus(std::int32_t total, std::optional<std::int32_t> limit, std::int32_t extra, bool ending,
                          bool running, std::int64_t updated) {
    std::optional<std::int64_t> left;
    // Widened before the sum so that it is done in 64 bits: 7200 + 1800 - 4320 leaves 4680 s, the
    // 1 h 18 min of the first status case. Without a limit, left stays empty rather than zero.
    if (limit) left = std::int64_t{*limit} + extra - total;
    WriteBytes("state/status",
               FormatGuardStatus({ParseIsoDate("2024-03-05").value(), total, limit, extra, left, ending, running, updated,
                                  std::nullopt, "", "", ""}));
  }

  NativeSystem system_;
  VerbCaller caller_;  // the parent unless a test says otherwise
  // Noon on the same day as kNow, which is also 12:00 in UTC. Tests that need another hour change
  // seconds_into_day and leave the date alone.
  GuardTime now_{ParseIsoDate("2024-03-05").value(), 12 * 3600, kNow};
  std::string out_;
  std::string err_;
};

TEST_F(GuardVerbsTest, StatusSaysTodaysUseInWordsAndWhetherAGuardRuns) {
  // The age is in seconds before kNow, and a negative one lies in the future. Where written is
  // false, running and age play no part.
  struct Case {
    const char* name;
    bool written, running;
    std::int64_t age;
    int code;
    const char* out;
  };
  // Each failing row has one cause. The stopped guard's status is a fresh 30 s old, so the running
  // flag alone decides; the silent guard claims to run, but 151 s is too old and prints as 2 whole
  // minutes. A status an hour ahead is distrusted too and shown by the size of the gap.
  static constexpr Case kCases[] = {
      {"a running guard", true, true, 30, 0, "today 1 h 12 min of 2 h + 30 min extra, 1 h 18 min left\n"},
      {"no status at all", false, true, 0, kGuardNotRunning,
       "the guard has published no status (state/status): it does not run, or has not started yet\n"},
      {"a guard that stopped", true, false, 30, kGuardNotRunning,
       "the guard is not running: no limit is enforced now\n"},
      {"a guard that stopped answering", true, true, 151, kGuardNotRunning,
       "the guard's status is 2 min old: the guard does not answer\n"},
      {"a status from the future", true, true, -3600, kGuardNotRunning,
       "the guard's status is 1 h old: the guard does not answer\n"},
  };
  for (const auto& [name, written, running, age, code, out] : kCases) {
    SCOPED_TRACE(name);
    // Removed for each case, or the status of the case before would still answer for the one that
    // has none.
    std::filesystem::remove("state/status");
    if (written) WriteStatus(4320, 7200, 1800, false, running, kNow - age);
    EXPECT_EQ(Run({"status"}), code);
    EXPECT_EQ(out_, out);
  }
  // An argument too many is refused before any status is reported. The usage line ends in a space
  // because this verb has no arguments to list after its name.
  EXPECT_EQ(Run({"status", "now"}), kVerbUsage);
  EXPECT_EQ(err_, "daylimit-guard status: takes no arguments, not now\nusage: daylimit-guard status \n");
}

TEST(GuardTextsTest, StatusWordsInEnglishAndChinese) {
  struct Case {
    std::int32_t total;
    std::optional<std::int32_t> limit;
    std::int32_t extra;
    bool ending;
    const char* english;
    const char* chinese;
  };
  // Time used is rounded down and time left is rounded up: 7170 s of 7200 reads as 1 h 59 min used
  // and 1 min left, though 30 s remain. So a running limit does not show 0 min before it is
  // reached. 59 s of use is still 0 min, and a negative extra is worded as time taken off.
  const Case kCases[] = {
      {4320, 7200, 0, false, "today 1 h 12 min of 2 h, 48 min left", "今天已用 1 小时 12 分钟，上限 2 小时，还剩 48 分钟"},
      {4320, 7200, -900, false, "today 1 h 12 min of 2 h - 15 min extra, 33 min left",
       "今天已用 1 小时 12 分钟，上限 2 小时（减去 15 分钟），还剩 33 分钟"},
      {7170, 7200, 0, false, "today 1 h 59 min of 2 h, 1 min left", "今天已用 1 小时 59 分钟，上限 2 小时，还剩 1 分钟"},
      {7230, 7200, 0, true, "today 2 h of 2 h: time is up, the computer is being shut down",
       "今天已用 2 小时，上限 2 小时，时间已到，电脑正在关机"},
      {59, std::nullopt, 0, false, "today 0 min, no limit", "今天已用 0 分钟，没有上限"},
  };
  for (const auto& [total, limit, extra, ending, english, chinese] : kCases) {
    SCOPED_TRACE(english);
    std::optional<std::int64_t> left;
    // May go below zero: 7230 s used of 7200 gives -30. The ending flag then picks the shutdown
    // wording, and no negative time is printed.
    if (limit) left = std::int64_t{*limit} + extra - total;
    const GuardStatus status{{2024, 3, 5, 2}, total, limit, extra, left, ending, true, kNow, std::nullopt, "", "", ""};
    EXPECT_EQ(StatusWords(status, false), english);
    EXPECT_EQ(StatusWords(status, true), chinese);
  }
}

TEST(GrantTest, AmountsParseToSecondsOrSayWhatIsWrong) {
  struct Case {
    const char* text;
    std::int32_t seconds;  // 0: refused
  };
  // A bare number means minutes, so 90 gives 5400 s, and a sign covers the whole amount. Hours
  // come before minutes and each part of a pair needs its unit, which rules out 30m1h and 1m30. A
  // full day is still accepted, 25h is not, and the eleven-digit number must be refused rather
  // than overflow 32 bits.
  static constexpr Case kCases[] = {
      {"30m", 1800},  {"1h", 3600},  {"90", 5400},  {"-15m", -900}, {"1h30m", 5400}, {"+10", 600},
      {"24h", 86400}, {"25h", 0},    {"0", 0},      {"", 0},        {"-", 0},        {"10s", 0},
      {"1m30", 0},    {"30m1h", 0},  {"1.5h", 0},   {"99999999999", 0},
  };
  for (const auto& [text, seconds] : kCases) {
    SCOPED_TRACE(text);
    // Zero can mark a refusal in the table because an amount of 0 is itself refused, so no
    // accepted amount has that value.
    if (seconds != 0) {
      EXPECT_EQ(ParseGrantAmount(text), seconds);
    } else {
      EXPECT_THROW(ParseGrantAmount(text), UsageError);
    }
  }
}

// Today's extra time adds up; yesterday's counts nothing; a sum past a day
// either way is refused.
TEST_F(GuardVerbsTest, GrantAddsToTodaysExtraTime) {
  struct Case {
    const char* name;
    const char* before;  // grant.txt, or nullptr
    const char* amount;
    int code;
    const char* after;
  };
  // Amounts add to what the file holds for the same date: 1800 + 600 gives 2400, and 1800 - 900
  // gives 900. In the refused sum, 82800 + 7200 is 90000 s, past the 86400 of a day, and the old
  // grant must remain byte for byte.
  static constexpr Case kCases[] = {
      {"a first grant", nullptr, "30m", 0, "2024-03-05*1800\r\n"},
      {"another today", "2024-03-05*1800\r\n", "10", 0, "2024-03-05*2400\r\n"},
      {"time taken back", "2024-03-05*1800\r\n", "-15m", 0, "2024-03-05*900\r\n"},
      {"yesterday's is over", "2024-03-04*1800\r\n", "1h", 0, "2024-03-05*3600\r\n"},
      {"more than a day in all", "2024-03-05*82800\r\n", "2h", kVerbUsage, "2024-03-05*82800\r\n"},
      {"a bad amount", nullptr, "lots", kVerbUsage, nullptr},
  };
  for (const auto& [name, before, amount, code, after] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove("state/grant.txt");
    if (before) WriteBytes("state/grant.txt", before);
    EXPECT_EQ(Run({"grant", amount}), code);
    // A missing file is read as empty text on both sides, so one comparison serves the rows that
    // expect a file and the row that expects none.
    EXPECT_EQ(Exists("state/grant.txt") ? ReadBytes("state/grant.txt") : "", after ? after : "");
  }
  // The last case left no grant.txt, so this grant starts from nothing and the total equals the
  // amount. The next one builds on the file written here, hence 1 h 30 min in all.
  Run({"grant", "30m"});
  EXPECT_EQ(out_, "extra time today: +30 min, 30 min in all, until midnight\n");
  Run({"grant", "1h"}, true);
  EXPECT_EQ(out_, "今天的额外时间：+1 小时，共 1 小时 30 分钟，只到今天午夜\n");
  EXPECT_EQ(Run({"grant", "lots"}), kVerbUsage);
  EXPECT_EQ(err_,
            "daylimit-guard grant: bad amount 'lots': give minutes (90), hours (1h) or both (1h30m)\n"
            "usage: daylimit-guard grant [AMOUNT] [--until HH:MM]\n");
}

// Who may grant is the system's to say: whoever cannot write the guard's
// folder is refused, with an exit code of its own.
TEST_F(GuardVerbsTest, GrantIsRefusedWhereTheGuardsFolderCannotBeWritten) {
  // Some systems or accounts can write to the folder whatever its mode says. The refusal cannot be
  // provoked there, so the test is skipped, not failed.
  if (!MakeReadOnly("state")) GTEST_SKIP() << "this system cannot make a folder read-only here";
  EXPECT_EQ(Run({"grant", "30m"}), kVerbRefused);
  // rfind from position 0 tests for a prefix. The text after the path is left open, and the whole
  // message is printed on a mismatch.
  EXPECT_EQ(err_.rfind("daylimit-guard grant: only root or an administrator may grant extra time (state/grant.txt", 0),
            0u)
      << err_;
  // A refused grant must leave nothing behind, not even an empty file.
  EXPECT_FALSE(Exists("state/grant.txt"));
}

TEST_F(GuardVerbsTest, HistoryShowsEveryDayNewestFirstWithABar) {
  std::vector<HistoryDay> days;
  RememberDay(days, {ParseIsoDate("2024-03-02").value(), 9000, 7200, 1800});
  RememberDay(days, {ParseIsoDate("2024-03-04").value(), 7800, 7200, 0});
  RememberDay(days, {ParseIsoDate("2024-03-05").value(), 4320, 7200, 0});
  WriteBytes("state/history.txt", FormatHistory(days));

  EXPECT_EQ(Run({"history", "--days", "5"}), 0);
  EXPECT_EQ(out_,
            "date        used              limit\n"
            "2024-03-05  1 h 12 min        2 h                     ############.......\n"
            "2024-03-04  2 h 10 min        2 h                     ###################!!\n"
            "2024-03-03  0 min             -\n"
            "2024-03-02  2 h 30 min        2 h + 30 min            ########################\n"
            "2024-03-01  0 min             -\n");
  EXPECT_EQ(Run({"history", "--csv", "--days", "3"}), 0);
  EXPECT_EQ(out_,
            "date,total_seconds,limit_seconds,extra_seconds,requests\n"
            "2024-03-05,4320,7200,0,\n"
            "2024-03-04,7800,7200,0,\n"
            "2024-03-03,0,,0,\n");
  // Fourteen days unless told otherwise; a torn file is read from its copy.
  WriteBytes("state/history.txt.copy", FormatHistory(days));
  WriteBytes("state/history.txt", "2024-03-05 1");
  EXPECT_EQ(Run({"history"}), 0);
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 15);
  EXPECT_NE(out_.find("2024-03-04  2 h 10 min"), std::string::npos);

  for (const char* bad : {"0", "367", "a week"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Run({"history", "--days", bad}), kVerbUsage);
  }
  EXPECT_EQ(Run({"history", "--weeks"}), kVerbUsage);
}

TEST(GuardTextsTest, StatusWordsNameTheEndThatComesFirst) {
  struct Case {
    std::optional<std::int32_t> limit;
    std::optional<std::int64_t> left;
    bool ending;
    const char* end;
    const char* ends_at;
    const char* english;
    const char* chinese;
  };
  const Case kCases[] = {
      {7200, 2880, false, kEndLimit, "", "today 1 h 12 min of 2 h, 48 min left", "今天已用 1 小时 12 分钟，上限 2 小时，还剩 48 分钟"},
      {7200, 1500, false, kEndHours, "21:00", "today 1 h 12 min of 2 h, 25 min left until 21:00",
       "今天已用 1 小时 12 分钟，上限 2 小时，还剩 25 分钟，到 21:00 为止"},
      {std::nullopt, 1500, false, kEndHours, "24:00", "today 1 h 12 min, no daily limit, 25 min left until 24:00",
       "今天已用 1 小时 12 分钟，没有每日上限，还剩 25 分钟，到 24:00 为止"},
      {7200, 600, false, kEndWeek, "", "today 1 h 12 min of 2 h, 10 min left (the week's budget)",
       "今天已用 1 小时 12 分钟，上限 2 小时，还剩 10 分钟（本周的时间）"},
      {7200, 0, false, kEndOutside, "", "today 1 h 12 min of 2 h: outside the allowed hours",
       "今天已用 1 小时 12 分钟，上限 2 小时，现在不在允许使用的时段内"},
      {7200, 0, true, kEndHours, "21:00",
       "today 1 h 12 min of 2 h: the allowed hours ended at 21:00, the computer is being shut down",
       "今天已用 1 小时 12 分钟，上限 2 小时，允许使用的时段到 21:00 结束，电脑正在关机"},
      {7200, 0, true, kEndWeek, "", "today 1 h 12 min of 2 h: the week's time is up, the computer is being shut down",
       "今天已用 1 小时 12 分钟，上限 2 小时，本周的时间已用完，电脑正在关机"},
      // Today without a limit before tomorrow's 0: the minutes to midnight.
      {std::nullopt, 300, false, kEndLimit, "", "today 1 h 12 min, no daily limit, 5 min left",
       "今天已用 1 小时 12 分钟，没有每日上限，还剩 5 分钟"},
      // Today's limit would come after midnight, and tomorrow has no end.
      {7200, std::nullopt, false, "", "", "today 1 h 12 min of 2 h, no end today or tomorrow (the day starts afresh at midnight)",
       "今天已用 1 小时 12 分钟，上限 2 小时，今天和明天都不会到时间（午夜起重新计时）"},
  };
  for (const auto& [limit, left, ending, end, ends_at, english, chinese] : kCases) {
    SCOPED_TRACE(english);
    const GuardStatus status{{2024, 3, 5, 2}, 4320, limit, 0, left, ending, true, kNow, 4320, end, ends_at, ""};
    EXPECT_EQ(StatusWords(status, false), english);
    EXPECT_EQ(StatusWords(status, true), chinese);
  }
}

// A refused rules file is the parent's to see: a line of its own, with the
// line and why, whether or not the guard named the file before it.
TEST_F(GuardVerbsTest, StatusSaysARefusedRulesFile) {
  // Both spellings must print the same line: a leading file name is dropped, or the message would
  // name the rules file twice.
  for (const char* problem : {"line 4: unknown day 'mo'", "etc/rules.txt: line 4: unknown day 'mo'"}) {
    SCOPED_TRACE(problem);
    WriteBytes("state/status", FormatGuardStatus({ParseIsoDate("2024-03-05").value(), 4320, 7200, 0, 1500, false, true,
                                                  kNow, 4320, kEndHours, "21:00", problem}));
    // Still exit code 0, since the guard runs and enforces its last good rules; the refusal is
    // news, not a failure of the verb.
    EXPECT_EQ(Run({"status"}), 0);
    EXPECT_EQ(out_,
              "today 1 h 12 min of 2 h, 25 min left until 21:00\n"
              "rules.txt refused, the last good rules stay: line 4: unknown day 'mo'\n");
    // The sentence around the problem is translated, the problem itself is repeated as the guard
    // wrote it.
    EXPECT_EQ(Run({"status"}, true), 0);
    EXPECT_EQ(out_,
              "今天已用 1 小时 12 分钟，上限 2 小时，还剩 25 分钟，到 21:00 为止\n"
              "rules.txt 被拒绝，仍按上次正确的规则执行：line 4: unknown day 'mo'\n");
  }
}

// Covers reading and writing grant.txt apart from the verb, including files with other line ends
// or none.
TEST(GrantFileTest, TheFirstLineAsBeforeAndAnOptionalUntil) {
  struct Case {
    const char* bytes;
    bool grant;
    std::int32_t seconds;
    std::optional<std::int32_t> until;
  };
  // Zero seconds are valid here although the command line refuses an amount of 0, because a grant
  // of only a later end is stored that way. 24:00 is the latest end, so 24:30 fails, and minutes
  // need two digits while the hour may have one. A bad second line rejects the whole grant, even
  // when the first is good.
  const Case kCases[] = {
      {"2024-03-05*1800\r\n", true, 1800, std::nullopt},
      {"2024-03-05*-900", true, -900, std::nullopt},
      {"2024-03-05*1800\r\nuntil 21:30\r\n", true, 1800, 21 * 3600 + 1800},
      {"2024-03-05*0\nuntil 24:00\n", true, 0, 24 * 3600},
      {"2024-03-05*0\r\nuntil 7:05\r\n", true, 0, 7 * 3600 + 300},
      {"2024-03-05*1800\r\nuntil 24:30\r\n", false, 0, std::nullopt},
      {"2024-03-05*1800\r\nuntil 21:60\r\n", false, 0, std::nullopt},
      {"2024-03-05*1800\r\nuntil 21:3", false, 0, std::nullopt},
      {"2024-03-05*1800\r\nuntil 21:30 \r\n", false, 0, std::nullopt},
      {"2024-03-05*1800\r\nlater 21:30\r\n", false, 0, std::nullopt},
      {"2024-03-05*99999\r\n", false, 0, std::nullopt},
      {"2024-03-05\r\n", false, 0, std::nullopt},
  };
  for (const auto& [bytes, is_grant, seconds, until] : kCases) {
    SCOPED_TRACE(bytes);
    const std::optional<Grant> grant = ParseGrant(bytes);
    // Asserted, not expected: a wrongly refused row must stop before the grant is dereferenced
    // below.
    ASSERT_EQ(grant.has_value(), is_grant);
    // Refused rows end here, so their zero seconds and empty until are placeholders and are not
    // compared.
    if (!grant) continue;
    EXPECT_EQ(IsoDateText(grant->day), "2024-03-05");
    EXPECT_EQ(grant->seconds, seconds);
    EXPECT_EQ(grant->until, until);
    // Compares values after a round trip, not bytes, since writing settles the form: plain line
    // feeds become CRLF and 7:05 becomes 07:05.
    const std::optional<Grant> again = ParseGrant(FormatGrant(*grant));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->seconds, seconds);
    EXPECT_EQ(again->until, until);
  }
  // Without an end the file is the single first line, and no empty until line is written.
  EXPECT_EQ(FormatGrant({ParseIsoDate("2024-03-05").value(), 1800, std::nullopt}), "2024-03-05*1800\r\n");
  EXPECT_EQ(FormatGrant({ParseIsoDate("2024-03-05").value(), 1800, 7 * 3600 + 300}),
            "2024-03-05*1800\r\nuntil 07:05\r\n");
}

// --until sets today's end and keeps today's extra time; a later grant of
// time keeps today's end; yesterday's end is over. Now is 12:00, inside
// 07:00-21:00.
TEST_F(GuardVerbsTest, GrantUntilMovesTodaysEndAndAGrantOfTimeKeepsIt) {
  std::filesystem::create_directory("etc");
  WriteBytes("etc/rules.txt", "hours all 07:00-21:00\n");
  struct Case {
    const char* name;
    const char* before;  // grant.txt, or nullptr
    std::vector<const char*> arguments;
    int code;
    const char* after;
  };
  const Case kCases[] = {
      {"until alone", nullptr, {"--until", "21:30"}, 0, "2024-03-05*0\r\nuntil 21:30\r\n"},
      {"today's extra time kept", "2024-03-05*1800\r\n", {"--until", "24:00"}, 0, "2024-03-05*1800\r\nuntil 24:00\r\n"},
      {"a later until replaces it", "2024-03-05*1800\r\nuntil 21:30\r\n", {"--until", "22:15"}, 0,
       "2024-03-05*1800\r\nuntil 22:15\r\n"},
      {"time granted, today's until kept", "2024-03-05*1800\r\nuntil 21:30\r\n", {"10"}, 0,
       "2024-03-05*2400\r\nuntil 21:30\r\n"},
      {"yesterday's until is over", "2024-03-04*0\r\nuntil 23:00\r\n", {"10"}, 0, "2024-03-05*600\r\n"},
      {"both at once", nullptr, {"30m", "--until", "22:00"}, 0, "2024-03-05*1800\r\nuntil 22:00\r\n"},
      {"an hour past 24", nullptr, {"--until", "25:00"}, kVerbUsage, nullptr},
      {"a minute past 59", nullptr, {"--until", "21:60"}, kVerbUsage, nullptr},
      {"not a clock time", "2024-03-05*1800\r\n", {"--until", "9pm"}, kVerbUsage, "2024-03-05*1800\r\n"},
      {"a dot", nullptr, {"--until", "21.30"}, kVerbUsage, nullptr},
      {"no time", nullptr, {"--until"}, kVerbUsage, nullptr},
      {"a time already passed", nullptr, {"--until", "11:00"}, kVerbUsage, nullptr},
      {"twice", nullptr, {"--until", "21:00", "--until", "22:00"}, kVerbUsage, nullptr},
      {"nothing", nullptr, {}, kVerbUsage, nullptr},
  };
  for (const auto& [name, before, arguments, code, after] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove("state/grant.txt");
    if (before) WriteBytes("state/grant.txt", before);
    std::vector<const char*> command = {"grant"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(Run(command), code) << err_;
    EXPECT_EQ(Exists("state/grant.txt") ? ReadBytes("state/grant.txt") : "", after ? after : "");
  }
  std::filesystem::remove("state/grant.txt");
  EXPECT_EQ(Run({"grant", "--until", "21:30"}), 0);
  EXPECT_EQ(out_, "the computer may be used from now until 21:30, for today only\n");
  EXPECT_EQ(Run({"grant", "15m", "--until", "22:00"}, true), 0);
  EXPECT_EQ(out_, "今天的额外时间：+15 分钟，共 15 分钟，只到今天午夜\n从现在起可以用到 22:00，只限今天\n");
  EXPECT_EQ(Run({"grant", "--until", "25:00"}), kVerbUsage);
  EXPECT_EQ(err_,
            "daylimit-guard grant: bad time '25:00': give HH:MM, as in 21:30 (24:00 is midnight)\n"
            "usage: daylimit-guard grant [AMOUNT] [--until HH:MM]\n");
}

// --until does what it says or refuses: in a gap between ranges it allows
// use from now until then; one that would not move the end later writes
// nothing and says why. Whatever it says, the guard's answer from the file
// it wrote agrees. 2024-03-05 is a Tuesday.
TEST_F(GuardVerbsTest, GrantUntilDoesWhatItSaysOrRefuses) {
  constexpr std::int32_t H = 3600;
  constexpr std::int32_t M = 60;
  constexpr const char* kTwoRanges = "hours all 08:00-12:00 14:00-22:00\n";
  constexpr const char* kSchoolDay = "hours all 07:00-21:00\n";
  struct Case {
    const char* name;
    const char* rules;  // etc/rules.txt, or nullptr for none
    const char* before;  // grant.txt, or nullptr
    std::int32_t now;
    const char* until;
    int code;
    const char* said;  // out, or the start of err
    std::optional<std::int32_t> ends_at;  // the guard's end after it
  };
  const Case kCases[] = {
      {"in a gap: from now until then", kTwoRanges, nullptr, 12 * H + 30 * M, "13:30", 0,
       "the computer may be used from now until 13:30, for today only\n", 13 * H + 30 * M},
      {"in a gap, into the next range: it goes on", kTwoRanges, nullptr, 12 * H + 30 * M, "15:00", 0,
       "the computer may be used from now until 22:00, for today only\n", 22 * H},
      {"after the range's end", kSchoolDay, nullptr, 12 * H, "21:30", 0,
       "the computer may be used from now until 21:30, for today only\n", 21 * H + 30 * M},
      {"before the range's end: nothing changes", kSchoolDay, nullptr, 12 * H, "20:30", kVerbUsage,
       "daylimit-guard grant: --until 20:30 changes nothing: today's allowed hours already go on until 21:00; "
       "--until only moves the end later",
       std::nullopt},
      {"at the range's end: nothing changes", kSchoolDay, nullptr, 12 * H, "21:00", kVerbUsage,
       "daylimit-guard grant: --until 21:00 changes nothing: today's allowed hours already go on until 21:00;",
       std::nullopt},
      {"before today's until: nothing changes", kSchoolDay, "2024-03-05*0\r\nuntil 22:00\r\n", 12 * H, "21:30",
       kVerbUsage, "daylimit-guard grant: --until 21:30 changes nothing: today's allowed hours already go on until 22:00;",
       std::nullopt},
      {"any hour: nothing changes", nullptr, nullptr, 12 * H, "21:30", kVerbUsage,
       "daylimit-guard grant: --until 21:30 changes nothing: today's allowed hours go on past midnight already;",
       std::nullopt},
      {"until midnight, into tomorrow's first range", "hours all 07:00-21:00\nhours wed 00:00-01:00 07:00-21:00\n",
       nullptr, 12 * H, "24:00", 0, "the computer may be used from now until 01:00 tomorrow, for today only\n", H},
  };
  std::filesystem::create_directory("etc");
  for (const auto& [name, rules, before, now, until, code, said, ends_at] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove("state/grant.txt");
    std::filesystem::remove("etc/rules.txt");
    if (rules) WriteBytes("etc/rules.txt", rules);
    if (before) WriteBytes("state/grant.txt", before);
    now_.seconds_into_day = now;
    EXPECT_EQ(Run({"grant", "--until", until}), code) << err_;
    if (code == 0) {
      EXPECT_EQ(out_, said);
    } else {
      EXPECT_EQ(err_.rfind(said, 0), 0u) << err_;
      EXPECT_EQ(Exists("state/grant.txt") ? ReadBytes("state/grant.txt") : "", before ? before : "");
      continue;
    }
    const std::optional<Grant> grant = ParseGrant(ReadBytes("state/grant.txt"));
    ASSERT_TRUE(grant.has_value());
    const RulesParse parse = ParseRulesFile(rules ? rules : "");
    ASSERT_TRUE(parse.rules.has_value());
    const DayAnswer answer =
        AnswerAt(parse.rules->computer, {now_.date, now, {}, false}, DayUse{0, 0, 0, grant->until}, std::nullopt);
    EXPECT_EQ(static_cast<int>(answer.end), static_cast<int>(DayEnd::kRangeEnd));
    EXPECT_EQ(answer.ends_at, ends_at);
  }
}

TEST_F(GuardVerbsTest, GrantUntilIsRefusedLikeAGrantOfTime) {
  if (!MakeReadOnly("state")) GTEST_SKIP() << "this system cannot make a folder read-only here";
  std::filesystem::create_directory("etc");
  WriteBytes("etc/rules.txt", "hours all 07:00-21:00\n");
  EXPECT_EQ(Run({"grant", "--until", "21:30"}), kVerbRefused);
  EXPECT_EQ(err_.rfind("daylimit-guard grant: only root or an administrator may grant extra time (state/grant.txt", 0),
            0u)
      << err_;
  EXPECT_FALSE(Exists("state/grant.txt"));
}

// A file as a text editor may save it, with a UTF-8 byte order mark, CRLF line ends and comments
// after rules. It holds nine rules, counting the one under the account heading but not the heading
// or the comment line. The rule for 2024-02-01 lies before the fixture's date, so listings of
// dates ahead must leave it out.
constexpr const char* kParentsRules =
    "\xEF\xBB\xBF# the school week\r\n"
    "limit mon-fri 1h30m          # the daily limit on these days\r\n"
    "limit sat,sun 3h\r\n"
    "hours mon-fri 07:00-21:00    # the computer may be used only inside these ranges\r\n"
    "hours sat,sun 08:00-12:00 14:00-22:00\r\n"
    "week 12h                     # at most this much from Monday to Sunday\r\n"
    "on 2024-03-08..2024-03-10 limit 4h           # a date or a range of dates\r\n"
    "on 2024-03-08..2024-03-10 hours 08:00-23:00\r\n"
    "on 2024-02-01 limit 0\r\n"
    "[account anna]\r\n"
    "limit all 1h\r\n";

// Adds an etc folder with a 2 h limit in conf.dat and the rules above. The two limits differ, so
// the output shows which one was used: Tuesday has 1 h 30 min by the rules.
class GuardRulesVerbTest : public GuardVerbsTest {
 protected:
  void SetUp() override {
    // Must run before the lines below, which need the sandbox in place.
    GuardVerbsTest::SetUp();
    std::filesystem::create_directory("etc");
    WriteBytes("etc/conf.dat", "LIMIT7200\r\n");
    WriteBytes("etc/rules.txt", kParentsRules);
  }

  // The status of a running guard, its end unnamed unless given.
  static void Publish(std::int32_t total, std::int32_t week, const char* end = "", std::int64_t left = 0,
                      const char* ends_at = "") {
    WriteBytes("state/status", FormatGuardStatus({ParseIsoDate("2024-03-05").value(), total, 7200, 0, left, false,
                                                  true, kNow, week, end, ends_at, ""}));
  }
};

TEST_F(GuardRulesVerbTest, RulesShowTheWeekTheDatesAheadAndToday) {
  now_.seconds_into_day = 20 * 3600 + 20 * 60;
  Publish(50 * 60, 5 * 3600);
  EXPECT_EQ(Run({"rules"}), 0) << err_;
  EXPECT_EQ(out_,
            "rules in force, from etc/rules.txt:\n"
            "day         daily limit           allowed hours\n"
            "Monday      1 h 30 min            07:00-21:00\n"
            "Tuesday     1 h 30 min            07:00-21:00\n"
            "Wednesday   1 h 30 min            07:00-21:00\n"
            "Thursday    1 h 30 min            07:00-21:00\n"
            "Friday      1 h 30 min            07:00-21:00\n"
            "Saturday    3 h                   08:00-12:00 14:00-22:00\n"
            "Sunday      3 h                   08:00-12:00 14:00-22:00\n"
            "week        12 h\n"
            "on these dates instead:\n"
            "  2024-03-08..2024-03-10  limit 4 h\n"
            "  2024-03-08..2024-03-10  hours 08:00-23:00\n"
            "accounts limited too: anna (rules --account NAME shows each)\n"
            "today: until 21:00, or 40 min left, whichever comes first\n");
  EXPECT_EQ(Run({"rules"}, true), 0);
  EXPECT_EQ(out_,
            "执行中的规则，来自 etc/rules.txt：\n"
            "日子        每日上限              允许使用的时段\n"
            "星期一      1 小时 30 分钟        07:00-21:00\n"
            "星期二      1 小时 30 分钟        07:00-21:00\n"
            "星期三      1 小时 30 分钟        07:00-21:00\n"
            "星期四      1 小时 30 分钟        07:00-21:00\n"
            "星期五      1 小时 30 分钟        07:00-21:00\n"
            "星期六      3 小时                08:00-12:00 14:00-22:00\n"
            "星期日      3 小时                08:00-12:00 14:00-22:00\n"
            "每周        12 小时\n"
            "这些日期另有规则：\n"
            "  2024-03-08..2024-03-10  每日上限 4 小时\n"
            "  2024-03-08..2024-03-10  时段 08:00-23:00\n"
            "另有限制的账户：anna（rules --account 名字 显示各自的规则）\n"
            "今天：到 21:00 为止，或者还剩 40 分钟，以先到者为准\n");

  // No guard running: the table, and that no guard enforces it.
  std::filesystem::remove("state/status");
  EXPECT_EQ(Run({"rules"}), 0);
  EXPECT_EQ(out_.substr(out_.find("accounts limited")),
            "accounts limited too: anna (rules --account NAME shows each)\n"
            "the guard has published no status (state/status): it does not run, or has not started yet\n");
}

// Today's answer from the rules and the guard's figures, or the guard's
// own word for the end it names. Tuesday 2024-03-05: 07:00-21:00, 1 h 30 min,
// 12 h a week.
TEST_F(GuardRulesVerbTest, TodaysAnswerSaysEachEnd) {
  struct Case {
    const char* name;
    std::int32_t now;
    std::int32_t total;
    std::int32_t week;
    const char* end;  // the guard's, with left and ends_at
    std::int64_t left;
    const char* ends_at;
    const char* grant;  // grant.txt, or nullptr
    const char* answer;
  };
  // With no named end the answer comes from the rules: 80 of 90 min used leaves 10, and 11 h 45
  // min of 12 h leaves 15 min of the week, less than the day's 60. A named end wins over that, so
  // 9 min replaces 10, and the guard's word for outside holds even at 20:00. For the hours end,
  // 21:30 is taken from the guard while the 1 h is still the daily limit's remainder.
  const Case kCases[] = {
      {"the limit first", 12 * 3600, 80 * 60, 5 * 3600, "", 0, "", nullptr,
       "today: until 21:00, or 10 min left, whichever comes first"},
      {"the guard's figure for the limit", 12 * 3600, 80 * 60, 5 * 3600, kEndLimit, 9 * 60, "", nullptr,
       "today: until 21:00, or 9 min left, whichever comes first"},
      {"the week's budget first", 12 * 3600, 30 * 60, 11 * 3600 + 45 * 60, "", 0, "", nullptr,
       "today: until 21:00, or 15 min of the week's budget left, whichever comes first"},
      {"no time left", 12 * 3600, 90 * 60, 5 * 3600, "", 0, "", nullptr, "today: no time left"},
      {"the week's time used up", 12 * 3600, 30 * 60, 12 * 3600, "", 0, "", nullptr,
       "today: the week's time is used up"},
      {"before the day's range", 6 * 3600, 0, 5 * 3600, "", 0, "", nullptr,
       "today: outside the allowed hours now; the next range begins at 07:00"},
      {"after it", 22 * 3600, 30 * 60, 5 * 3600, "", 0, "", nullptr,
       "today: outside the allowed hours now, and no range is left today"},
      {"the guard says outside", 20 * 3600, 30 * 60, 5 * 3600, kEndOutside, 0, "", nullptr,
       "today: outside the allowed hours now, and no range is left today"},
      {"a grant's later end", 20 * 3600 + 50 * 60, 30 * 60, 5 * 3600, "", 0, "", "2024-03-05*0\r\nuntil 21:30\r\n",
       "today: until 21:30, or 1 h left, whichever comes first"},
      {"the guard's range end", 20 * 3600 + 50 * 60, 30 * 60, 5 * 3600, kEndHours, 40 * 60, "21:30", nullptr,
       "today: until 21:30, or 1 h left, whichever comes first"},
      {"yesterday's grant", 21 * 3600 + 10 * 60, 30 * 60, 5 * 3600, "", 0, "", "2024-03-04*0\r\nuntil 21:30\r\n",
       "today: outside the allowed hours now, and no range is left today"},
  };
  for (const auto& [name, now, total, week, end, left, ends_at, grant, answer] : kCases) {
    SCOPED_TRACE(name);
    now_.seconds_into_day = now;
    // Cleared each time, or one case's later end would move the range of the next.
    std::filesystem::remove("state/grant.txt");
    if (grant) WriteBytes("state/grant.txt", grant);
    Publish(total, week, end, left, ends_at);
    EXPECT_EQ(Run({"rules"}), 0) << err_;
    // Takes the last line: the search starts before the final line end, finds the one ahead of it
    // and steps past that.
    EXPECT_EQ(out_.substr(out_.rfind('\n', out_.size() - 2) + 1), std::string(answer) + "\n");
  }

  // No rules file: conf.dat's limit every day, at any hour.
  std::filesystem::remove("etc/rules.txt");
  now_.seconds_into_day = 12 * 3600;
  // The limit is now the 2 h of conf.dat, so 4320 s used leaves 2880 s, the 48 min at the end of
  // the output.
  Publish(4320, 4320);
  EXPECT_EQ(Run({"rules"}), 0);
  EXPECT_EQ(out_.substr(0, out_.find("Tuesday")),
            "no rules file (etc/rules.txt): conf.dat's limit every day, at any hour\n"
            "day         daily limit           allowed hours\n"
            "Monday      2 h (conf.dat)        any hour\n");
  EXPECT_EQ(out_.substr(out_.find("Sunday")),
            "Sunday      2 h (conf.dat)        any hour\n"
            "week        no budget\n"
            "today: 48 min left\n");
}

// Today's answer at the edges of time: an end past midnight is named as
// tomorrow's, and before the spring switch a range from the skipped hour
// begins when the clock shows 03:00. 2024-03-05 is a Tuesday; on Sunday
// 2024-03-31 the clock goes from 02:00 to 03:00.
TEST_F(GuardRulesVerbTest, TodaysAnswerLooksPastMidnightAndAcrossTheSwitch) {
  struct Case {
    const char* name;
    const char* rules;
    const char* date;
    std::int32_t now;
    DaySwitch day_switch;
    const char* answer;
  };
  const Case kCases[] = {
      {"tomorrow's first range's end", "hours tue 20:00-24:00\nhours wed 00:00-00:10\n", "2024-03-05",
       23 * 3600 + 55 * 60, {}, "today: until 00:10 tomorrow, or 2 h 5 min left, whichever comes first"},  // conf.dat's 2 h tomorrow
      {"tomorrow's limit of 0", "limit tue none\nlimit wed 0\n", "2024-03-05", 23 * 3600 + 55 * 60, {},
       "today: 5 min left"},
      {"a range from the skipped hour", "hours sun 02:00-05:00\n", "2024-03-31", 3600 + 30 * 60,
       {2 * 3600, 3600, false}, "today: outside the allowed hours now; the next range begins at 03:00"},
  };
  for (const auto& [name, rules, date, now, day_switch, answer] : kCases) {
    SCOPED_TRACE(name);
    WriteBytes("etc/rules.txt", rules);
    now_.date = ParseIsoDate(date).value();
    now_.seconds_into_day = now;
    now_.day_switch = day_switch;
    Publish(0, 0);
    EXPECT_EQ(Run({"rules"}), 0) << err_;
    EXPECT_EQ(out_.substr(out_.rfind('\n', out_.size() - 2) + 1), std::string(answer) + "\n");
  }
}

// A refused file leaves the last good rules in force: the bad lines, then
// the rules the guard keeps where they can be read, else nothing more.
TEST_F(GuardRulesVerbTest, ARefusedFileShowsItsLinesAndTheRulesKept) {
  // The first line is good and the other two are not. Both bad lines must be reported, so checking
  // goes on after the first error.
  WriteBytes("etc/rules.txt", "limit mon-fri 1h\nhours mo-fr 07:00-21:00\nweek 200h\n");
  Publish(4320, 4320);
  EXPECT_EQ(Run({"rules"}), kVerbFailed);
  // The system's own reason for the unreadable file differs between platforms, so the end of the
  // expected text is copied from the output. The 20 is the length of the name with its colon and
  // space. What comes before it is compared in full.
  EXPECT_EQ(out_,
            "etc/rules.txt is refused, the guard keeps its last good rules:\n"
            "  line 2: unknown days 'mo-fr': write mon, tue, wed, thu, fri, sat, sun, a range (mon-fri), a list "
            "(sat,sun) or all\n"
            "  line 3: '200h' is too much: a week has at most 168h\n"
            "the rules the guard keeps cannot be read (state/rules-in-force.txt: " +
                out_.substr(out_.find("rules-in-force.txt: ") + 20));
  // No table may appear: the refused file's one good line must not be shown as if it were in
  // force.
  EXPECT_EQ(out_.find("Monday"), std::string::npos);

  // Written in the guard's own format, by parsing a short text and formatting the result. The exit
  // code stays a failure, since the parent's file is still refused.
  WriteBytes("state/rules-in-force.txt", FormatRulesFile(*ParseRulesFile("limit all 45m\nhours all 08:00-20:00\n").rules));
  EXPECT_EQ(Run({"rules"}), kVerbFailed);
  EXPECT_NE(out_.find("  line 3: '200h' is too much: a week has at most 168h\n"
                      "rules in force, from state/rules-in-force.txt:\n"
                      "day         daily limit           allowed hours\n"
                      "Monday      45 min                08:00-20:00\n"),
            std::string::npos)
      << out_;
  // 1 h 12 min used of the kept 45 min.
  EXPECT_EQ(out_.substr(out_.find("Sunday")),
            "Sunday      45 min                08:00-20:00\n"
            "week        no budget\n"
            "today: no time left\n");
}

// Checks a candidate file without touching the one in use. No status is published here, so the
// check does not depend on a running guard.
TEST_F(GuardRulesVerbTest, CheckSaysFineOrEachBadLineWithItsNumber) {
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no such file
    int code;
    const char* out;
    const char* err;
  };
  // Comments and blank lines are not rules, so a file of nothing else is fine with 0. Bad lines go
  // to the error text with their numbers and a closing count, nothing goes to the output, and the
  // code is the usage one, not the failure a missing file gives.
  const Case kCases[] = {
      {"the parent's file", kParentsRules, 0,
       "new.txt: 9 rules, fine\n",
       ""},
      {"one rule", "week 12h\n", 0, "new.txt: 1 rule, fine\n", ""},
      {"only comments", "# nothing yet\n\n", 0, "new.txt: 0 rules, fine\n", ""},
      {"bad lines", "limit mon-fri 1h30m\nhours mon-fri 21:00-07:00\nweek 12h\non 2027-02-30 limit 4h\n", kVerbUsage,
       "",
       "new.txt: line 2: range '21:00-07:00' does not end after it begins: one across midnight is written as two, as "
       "in 22:00-24:00 and 00:00-06:00\n"
       "new.txt: line 4: bad date '2027-02-30': write a date as 2027-01-01, or dates as 2027-01-01..2027-01-03\n"
       "new.txt: 2 bad lines, the guard would refuse the whole file\n"},
      {"no such file", nullptr, kVerbFailed, "", nullptr},
  };
  for (const auto& [name, bytes, code, out, err] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove("new.txt");
    if (bytes) WriteBytes("new.txt", bytes);
    EXPECT_EQ(Run({"rules", "--check", "new.txt"}), code);
    EXPECT_EQ(out_, out);
    if (err) EXPECT_EQ(err_, err);
    // Only the start is fixed for the missing file, because the reason after it is the system's.
    if (!err) EXPECT_EQ(err_.rfind("daylimit-guard rules: new.txt: ", 0), 0u) << err_;
  }
  WriteBytes("new.txt", "limit mon 1h\nlimit tue 1x\n");
  EXPECT_EQ(Run({"rules", "--check", "new.txt"}, true), kVerbUsage);
  // Takes the closing line alone, by the last mention of the file name. One of the two rules is
  // bad, so the count is 1.
  EXPECT_EQ(err_.substr(err_.rfind("new.txt")), "new.txt：1 行有错，守护程序会拒绝整个文件\n");
  // The option needs a file name after it, and an option the verb does not know is refused in the
  // same way.
  EXPECT_EQ(Run({"rules", "--check"}), kVerbUsage);
  EXPECT_EQ(Run({"rules", "--show"}), kVerbUsage);
}

// The computer's accounts as a host's look-up finds them: by name as it is.
AccountDirectory DirectoryOf(std::vector<std::string> names) {
  return {[names](const std::string& name) -> std::optional<std::string> {
            if (std::find(names.begin(), names.end(), name) == names.end()) return std::nullopt;
            return "uid-of-" + name;
          },
          [names] { return names; }};
}

// A file the guard would take still limits nobody under a name that matches
// no account: the check says so, with the near match, and fails.
TEST_F(GuardRulesVerbTest, CheckSaysANameThatMatchesNoAccount) {
  caller_.accounts = DirectoryOf({"child", "parent"});
  struct Case {
    const char* name;
    const char* bytes;
    bool chinese;
    int code;
    const char* err;
  };
  static constexpr Case kCases[] = {
      {"every name an account", "[account child]\nlimit all 1h\n[account parent]\n", false, 0, ""},
      {"another case", "[account Child]\nlimit all 1h\n", false, kVerbUsage,
       "new.txt: [account Child] limits nobody: no account 'Child' on this computer; did you mean 'child'?\n"},
      {"two names, one far from all", "[account Child]\nlimit all 1h\n[account zed]\nlimit all 1h\n", false,
       kVerbUsage,
       "new.txt: [account Child] limits nobody: no account 'Child' on this computer; did you mean 'child'?\n"
       "new.txt: [account zed] limits nobody: no account 'zed' on this computer\n"},
      {"in Chinese", "[account chlid]\nlimit all 1h\n", true, kVerbUsage,
       "new.txt：[account chlid] 限制不了任何人：这台电脑没有账户“chlid”；是不是“child”？\n"},
  };
  for (const auto& [name, bytes, chinese, code, err] : kCases) {
    SCOPED_TRACE(name);
    WriteBytes("new.txt", bytes);
    EXPECT_EQ(Run({"rules", "--check", "new.txt"}, chinese), code);
    EXPECT_EQ(err_, err);
    EXPECT_EQ(out_.empty(), code != 0) << out_;
  }
}

constexpr const char* kAccountRules =
    "limit all 2h\n"
    "[account anna]\n"
    "limit all 1h\n"
    "hours all 07:00-21:00\n"
    "[account ben]\n"
    "limit all 30m\n"
    "[account carl]\n"
    "limit all 1h\n";

// A computer shared by anna (time left), ben (his time spent) and carl (no
// status yet), the computer itself running with extra time. Now is 12:00.
class GuardAccountVerbsTest : public GuardVerbsTest {
 protected:
  void SetUp() override {
    GuardVerbsTest::SetUp();
    std::filesystem::create_directory("etc");
    WriteBytes("etc/conf.dat", "LIMIT7200\r\n");
    Reset();
  }

  static void Reset() {
    std::filesystem::remove("state/rules-in-force.txt");
    WriteBytes("etc/rules.txt", kAccountRules);
    Publish("state/status", "", 4320, 7200, 1800);
    Publish("state/status-anna", "anna", 40 * 60, 3600, 0);
    Publish("state/status-ben", "ben", 30 * 60, 1800, 0);
  }

  static void Publish(const char* path, const char* account, std::int32_t total, std::int32_t limit,
                      std::int32_t extra, const char* end = kEndLimit, const char* again = "") {
    GuardStatus status{ParseIsoDate("2024-03-05").value(), total, limit, extra, std::int64_t{limit} + extra - total,
                       false, true, kNow, total, end, "", ""};
    status.account = account;
    status.again = again;
    WriteBytes(path, FormatGuardStatus(status));
  }
};

TEST_F(GuardAccountVerbsTest, TheParentsStatusIsATableOfTheComputerAndEveryAccount) {
  EXPECT_EQ(Run({"status"}), 0) << err_;
  EXPECT_EQ(out_,
            "who       used today  limit         left        state\n"
            "computer  1 h 12 min  2 h + 30 min  1 h 18 min  running\n"
            "anna      40 min      1 h           20 min      running\n"
            "ben       30 min      30 min        0 min       ended\n"
            "carl      -           -             -           no status\n");
  EXPECT_EQ(Run({"status"}, true), 0);
  EXPECT_EQ(out_,
            "用户  今天已用        上限              剩余            状态\n"
            "电脑  1 小时 12 分钟  2 小时 + 30 分钟  1 小时 18 分钟  运行中\n"
            "anna  40 分钟         1 小时            20 分钟         运行中\n"
            "ben   30 分钟         30 分钟           0 分钟          已结束\n"
            "carl  -               -                 -               没有状态\n");

  struct Case {
    const char* name;
    std::function<void()> change;
    int code;
    const char* out;  // the table's lines past its heading and the computer's
  };
  const Case kCases[] = {
      {"outside anna's hours, again at 14:00",
       [] { Publish("state/status-anna", "anna", 40 * 60, 3600, 0, kEndOutside, "14:00"); }, 0,
       "anna      40 min      1 h           20 min      outside the allowed hours (again from 14:00)\n"
       "ben       30 min      30 min        0 min       ended\n"
       "carl      -           -             -           no status\n"},
      {"the guard keeps its own rules in force", [] { WriteBytes("state/rules-in-force.txt", "[account ben]\n"); }, 0,
       "ben       30 min      30 min        0 min       ended\n"},
      {"a torn status of ben's", [] { WriteBytes("state/status-ben", "date=2024-03-05\r\n"); }, kVerbFailed,
       "anna      40 min      1 h           20 min      running\n"
       "ben       -           -             -           unreadable\n"
       "carl      -           -             -           no status\n"
       "account ben: cannot read the guard's status (state/status-ben: not a status the guard wrote)\n"},
  };
  for (const auto& [name, change, code, out] : kCases) {
    SCOPED_TRACE(name);
    Reset();
    change();
    EXPECT_EQ(Run({"status"}), code);
    EXPECT_EQ(out_.substr(out_.find('\n', out_.find("computer")) + 1), out);
  }

  // No guard: the table says so on its line, and the words why after it.
  Reset();
  std::filesystem::remove("state/status");
  EXPECT_EQ(Run({"status"}), kGuardNotRunning);
  EXPECT_EQ(out_.substr(out_.find("computer")),
            "computer  -           -       -       no status\n"
            "anna      40 min      1 h     20 min  running\n"
            "ben       30 min      30 min  0 min   ended\n"
            "carl      -           -       -       no status\n"
            "the guard has published no status (state/status): it does not run, or has not started yet\n");

  // Rules that limit no account: the status as it always was.
  WriteBytes("etc/rules.txt", "limit all 2h\n");
  Publish("state/status", "", 4320, 7200, 1800);
  EXPECT_EQ(Run({"status"}), 0);
  EXPECT_EQ(out_, "today 1 h 12 min of 2 h + 30 min extra, 1 h 18 min left\n");
}

// A name in the rules that matches no account of the computer is shown as
// such, never as running, with the account the parent most likely meant.
TEST_F(GuardAccountVerbsTest, TheStatusNamesAnAccountTheComputerDoesNotHave) {
  caller_.accounts = DirectoryOf({"anna", "ben", "carla"});
  Publish("state/status-carl", "carl", 0, 3600, 0);  // the guard counts nothing for him
  EXPECT_EQ(Run({"status"}), kVerbFailed);
  EXPECT_EQ(out_.substr(out_.find("anna")),
            "anna      40 min      1 h           20 min      running\n"
            "ben       30 min      30 min        0 min       ended\n"
            "carl      -           -             -           no such account\n"
            "etc/rules.txt: [account carl] limits nobody: no account 'carl' on this computer; did you mean "
            "'carla'?\n");
  EXPECT_EQ(Run({"status", "--account", "carl"}), kVerbFailed);
  EXPECT_EQ(out_, "etc/rules.txt: [account carl] limits nobody: no account 'carl' on this computer; did you mean "
                  "'carla'?\n");
  EXPECT_EQ(Run({"rules"}), 0);
  EXPECT_NE(out_.find("accounts limited too: anna, ben, carl (rules --account NAME shows each)\n"
                      "etc/rules.txt: [account carl] limits nobody: no account 'carl' on this computer; did you mean "
                      "'carla'?\n"),
            std::string::npos)
      << out_;
  EXPECT_EQ(Run({"status"}, true), kVerbFailed);
  EXPECT_NE(out_.find("carl  -               -                 -               没有这个账户\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("etc/rules.txt：[account carl] 限制不了任何人：这台电脑没有账户“carl”；是不是“carla”？\n"),
            std::string::npos)
      << out_;
}

// Each verb on one account's own files, named in its words; the
// computer's files untouched.
TEST_F(GuardAccountVerbsTest, EachVerbTakesAnAccount) {
  std::vector<HistoryDay> days;
  RememberDay(days, {ParseIsoDate("2024-03-04").value(), 3000, 3600, 0});
  RememberDay(days, {ParseIsoDate("2024-03-05").value(), 2400, 3600, 0});
  WriteBytes("state/history-anna.txt", FormatHistory(days));
  struct Case {
    std::vector<const char*> arguments;
    int code;
    const char* out;
  };
  const Case kCases[] = {
      {{"status", "--account", "anna"}, 0, "account anna: today 40 min of 1 h, 20 min left\n"},
      {{"--account", "ben", "status"}, 0, "account ben: today 30 min of 30 min: time is up for today\n"},
      {{"status", "--account", "carl"}, kGuardNotRunning,
       "account carl: the guard has published no status (state/status-carl): it does not run, or has not started "
       "yet\n"},
      {{"grant", "30m", "--account", "anna"}, 0, "account anna: extra time today: +30 min, 30 min in all, until midnight\n"},
      {{"grant", "--account", "anna", "--until", "21:30"}, 0,
       "account anna: the computer may be used from now until 21:30, for today only\n"},
      // Ben may use it at any hour: his until would change nothing.
      {{"grant", "--account", "ben", "--until", "21:30"}, kVerbUsage, ""},
      {{"history", "--days", "2", "--csv", "--account", "anna"}, 0,
       "date,total_seconds,limit_seconds,extra_seconds,requests\n2024-03-05,2400,3600,0,\n2024-03-04,3000,3600,0,\n"},
      {{"rules", "--account", "anna"}, 0,
       "rules in force for account anna, from etc/rules.txt:\n"
       "day         daily limit           allowed hours\n"
       "Monday      1 h                   07:00-21:00\n"
       "Tuesday     1 h                   07:00-21:00\n"
       "Wednesday   1 h                   07:00-21:00\n"
       "Thursday    1 h                   07:00-21:00\n"
       "Friday      1 h                   07:00-21:00\n"
       "Saturday    1 h                   07:00-21:00\n"
       "Sunday      1 h                   07:00-21:00\n"
       "week        no budget\n"
       "today: until 21:30, or 20 min left, whichever comes first\n"},  // her until, granted above
  };
  for (const auto& [arguments, code, out] : kCases) {
    SCOPED_TRACE(arguments.front() + std::string(" ") + arguments[1]);
    EXPECT_EQ(Run(arguments), code) << err_;
    EXPECT_EQ(out_, out);
  }
  EXPECT_EQ(ReadBytes("state/grant-anna.txt"), "2024-03-05*1800\r\nuntil 21:30\r\n");
  EXPECT_FALSE(Exists("state/grant-ben.txt"));
  EXPECT_FALSE(Exists("state/grant.txt"));

  // An account's day without a limit rule has none, whatever conf.dat says.
  EXPECT_EQ(Run({"rules", "--account", "carl"}), 0);
  EXPECT_NE(out_.find("account carl: the guard has published no status"), std::string::npos) << out_;
  WriteBytes("etc/rules.txt", std::string(kAccountRules) + "[account dan]\nhours all 08:00-20:00\n");
  EXPECT_EQ(Run({"rules", "--account", "dan"}), 0);
  EXPECT_NE(out_.find("Monday      no limit              08:00-20:00\n"), std::string::npos) << out_;
  // The computer's rules name the others.
  EXPECT_EQ(Run({"rules"}), 0);
  EXPECT_NE(out_.find("accounts limited too: anna, ben, carl, dan (rules --account NAME shows each)\n"),
            std::string::npos)
      << out_;
}

TEST_F(GuardAccountVerbsTest, AGrantForAnAccountIsRefusedLikeTheComputers) {
  if (!MakeReadOnly("state")) GTEST_SKIP() << "this system cannot make a folder read-only here";
  EXPECT_EQ(Run({"grant", "30m", "--account", "anna"}), kVerbRefused);
  EXPECT_EQ(err_.rfind("daylimit-guard grant: only root or an administrator may grant extra time "
                       "(state/grant-anna.txt",
                       0),
            0u)
      << err_;
}

TEST_F(GuardAccountVerbsTest, AnAccountTheRulesDoNotLimitIsAUsageError) {
  for (const char* verb : {"status", "grant", "history", "rules"}) {
    SCOPED_TRACE(verb);
    std::vector<const char*> arguments = {verb, "--account", "zoe"};
    if (std::string(verb) == "grant") arguments.push_back("30m");
    EXPECT_EQ(Run(arguments), kVerbUsage);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_.substr(0, err_.find('\n')),
              "daylimit-guard " + std::string(verb) + ": unknown account 'zoe': the rules limit anna, ben, carl");
  }
  EXPECT_EQ(Listing().find("zoe"), std::string::npos);
  EXPECT_EQ(Run({"rules", "--check", "etc/rules.txt", "--account", "anna"}), kVerbUsage);
  WriteBytes("etc/rules.txt", "limit all 2h\n");
  EXPECT_EQ(Run({"status", "--account", "anna"}), kVerbUsage);
  EXPECT_EQ(err_.substr(0, err_.find('\n')), "daylimit-guard status: unknown account 'anna': the rules limit no account");
}

// Who runs status without --account: a limited child sees his own account,
// anyone else who is not the parent the computer's.
TEST_F(GuardAccountVerbsTest, AStandardUsersStatusIsHisOwnAccountsWhenItIsLimited) {
  constexpr const char* kComputers = "today 1 h 12 min of 2 h + 30 min extra, 1 h 18 min left\n";
  constexpr const char* kAnnas = "account anna: today 40 min of 1 h, 20 min left\n";
  struct Case {
    const char* name;
    VerbCaller caller;
    const char* rules;  // etc/rules.txt
    const char* out;
  };
  const Case kCases[] = {
      {"a limited child", {"anna", false}, kAccountRules, kAnnas},
      {"a child the rules do not name", {"bob", false}, kAccountRules, kComputers},
      {"a child who cannot be named", {"", false}, kAccountRules, kComputers},
      // The rules refused and none kept that a child may read: his own
      // account's status tells.
      {"a limited child, no rules to read", {"anna", false}, "limit mo 1h\n", kAnnas},
      {"one whose status is not published", {"carl", false}, "limit mo 1h\n", kComputers},
      {"the parent, no accounts", {"root", true}, "limit all 2h\n", kComputers},
  };
  for (const auto& [name, caller, rules, out] : kCases) {
    SCOPED_TRACE(name);
    caller_ = caller;
    WriteBytes("etc/rules.txt", rules);
    EXPECT_EQ(Run({"status"}), 0);
    EXPECT_EQ(out_, out);
  }
}

TEST(GuardVerbOptionsTest, AVerbTakesItsArgumentsAndTheGuardsFolders) {
  // An amount such as -15m begins like an option but must reach the verb, while the folder and
  // configuration options after it are taken out.
  const char* arguments[] = {"daylimit-guard", "grant", "-15m", "--state-dir", "/tmp/s", "--conf", "c.dat"};
  GuardOptions defaults;
  defaults.public_folder = "/run/daylimit";
  const GuardOptions options = ParseGuardOptions(7, arguments, defaults);
  EXPECT_EQ(options.verb, "grant");
  EXPECT_EQ(options.verb_arguments, std::vector<std::string>{"-15m"});
  const GuardPaths paths = GuardPathsOf(options, {"status", "notice"});
  EXPECT_EQ(paths.conf, "c.dat");
  // A folder given on the command line holds the public files too, and overrides the default
  // public folder set above.
  for (const std::string& path : {paths.record, paths.grant, paths.history, paths.status, paths.notice}) {
    EXPECT_EQ(path.rfind("/tmp/s/", 0), 0u) << path;
  }
  // A count of 2 cuts the same list off after the verb, so no folder is given and the status goes
  // to the public default.
  EXPECT_EQ(GuardPathsOf(ParseGuardOptions(2, arguments, defaults), {"status", "notice"}).status,
            "/run/daylimit/status");

  const char* unknown[] = {"daylimit-guard", "reset"};
  EXPECT_THROW(ParseGuardOptions(2, unknown, defaults), UsageError);
  // A verb added to the table must also appear in the help text, indented by two spaces, or this
  // fails.
  for (const GuardVerb& verb : GuardVerbs()) EXPECT_NE(GuardUsage().find(std::string("  ") + verb.name), std::string::npos);
}

}  // namespace
}  // namespace daylimit
