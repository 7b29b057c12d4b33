// The running guard with a parent's rules: a fake clock and real files, the
// rules in etc/rules.txt beside conf.dat.
#include <gtest/gtest.h>

#include <algorithm>

#include "guard/fake_guard_host.h"
#include "guard/files/guard_history.h"
#include "guard/files/guard_status.h"
#include "guard/time/calendar.h"

namespace daylimit {
namespace {

constexpr std::int32_t kHour = 3600;

class GuardRulesTest : public GuardTest {
 protected:
  void SetUp() override {
    GuardTest::SetUp();
    host_.clock_moves = true;
  }
  static GuardStatus Status() { return ParseGuardStatus(ReadBytes("state/status")).value(); }
  bool Logged(const std::string& start) const {
    return std::any_of(host_.lines.begin(), host_.lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }
};

// The end of an allowed range: the three warnings say which end it is, and
// the two steps of the end come at 21:00 and 90 s later.
TEST_F(GuardRulesTest, ARangesEndGivesTheWarningsAndTheEnd) {
  WriteBytes("etc/rules.txt", "hours all 08:00-21:00\n");
  host_.seconds_into_day = 20 * kHour + 40 * 60;  // 20:40 at an uptime of 0
  Start("LIMIT86400");
  TickAt(kSecond);
  EXPECT_EQ(Status().end, kEndHours);
  EXPECT_EQ(Status().ends_at, "21:00");
  TickEverySecondUntil(1200 * kSecond + 100 * kSecond);
  ASSERT_EQ(host_.notices.size(), 3u);
  EXPECT_EQ(host_.notices[0].at, 300 * kSecond);
  EXPECT_EQ(host_.notices[1].at, 900 * kSecond);
  EXPECT_EQ(host_.notices[2].at, 1140 * kSecond);
  EXPECT_EQ(host_.notices[1].text, "还有 5 分钟就到 21:00，之后不能用电脑！请保存文件，时间到了电脑会关机。");
  const GuardNotice notice = ParseGuardNotice(ReadBytes("state/notice")).value();
  EXPECT_EQ(notice.end, kEndHours);
  EXPECT_EQ(notice.ends_at, "21:00");
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{1200 * kSecond});
  EXPECT_EQ(host_.RequestTimes(true), std::vector<std::uint32_t>{1290 * kSecond});
  EXPECT_TRUE(Logged("info outside the allowed hours reached at "));
}

// An end just after midnight, in tomorrow's first range, is warned of
// before midnight and after it, each point once, and its request says it.
// 2024-03-05 is a Tuesday.
TEST_F(GuardRulesTest, AnEndJustAfterMidnightIsWarnedOfBeforeIt) {
  WriteBytes("etc/rules.txt", "hours tue 20:00-24:00\nhours wed 00:00-00:10 09:00-12:00\n");
  host_.seconds_into_day = 23 * kHour + 50 * 60;  // 23:50 at an uptime of 0
  Start("LIMIT86400");
  TickAt(kSecond);
  EXPECT_EQ(Status().end, kEndHours);
  EXPECT_EQ(Status().ends_at, "00:10");
  EXPECT_EQ(Status().left, 1199);
  TickEverySecondUntil(1230 * kSecond);
  ASSERT_EQ(host_.notices.size(), 3u);
  EXPECT_EQ(host_.notices[0].at, 300 * kSecond);  // 23:55
  EXPECT_EQ(host_.notices[0].text, "还有 15 分钟就到 00:10，之后不能用电脑！请保存文件，时间到了电脑会关机。");
  EXPECT_EQ(host_.notices[1].at, 900 * kSecond);   // 00:05
  EXPECT_EQ(host_.notices[2].at, 1140 * kSecond);  // 00:09
  ASSERT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{1200 * kSecond});
  EXPECT_EQ(host_.requests[0].warning, "已经到 00:10 了，之后不能用电脑！请保存文件，一分钟后关机。要更多时间：daylimit-guard ask");
}

// A parent's "until 13:30" in the gap between two ranges, after the
// "outside" request: the request is called off, and use goes on until
// 13:30 with its warnings.
TEST_F(GuardRulesTest, UntilInAGapAllowsUseUntilThen) {
  WriteBytes("etc/rules.txt", "hours all 08:00-12:00 14:00-22:00\n");
  host_.seconds_into_day = 12 * kHour + 30 * 60;  // 12:30 at an uptime of 0
  Start("LIMIT86400");
  TickAt(kSecond);
  ASSERT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{kSecond});
  WriteBytes("state/grant.txt", "2024-03-05*0\r\nuntil 13:30\r\n");
  TickAt(10 * kSecond);
  EXPECT_EQ(host_.cancels, std::vector<std::uint32_t>{10 * kSecond});
  EXPECT_EQ(Status().end, kEndHours);
  EXPECT_EQ(Status().ends_at, "13:30");
  TickEverySecondUntil(3630 * kSecond);
  ASSERT_EQ(host_.notices.size(), 3u);
  EXPECT_EQ(host_.notices[0].at, 2700 * kSecond);  // 13:15
  EXPECT_EQ(host_.notices[0].text, "还有 15 分钟就到 13:30，之后不能用电脑！请保存文件，时间到了电脑会关机。");
  EXPECT_EQ(host_.RequestTimes(false), (std::vector<std::uint32_t>{kSecond, 3600 * kSecond}));
  EXPECT_EQ(host_.requests[1].warning, "已经到 13:30 了，之后不能用电脑！请保存文件，一分钟后关机。要更多时间：daylimit-guard ask");
  EXPECT_EQ(host_.RequestTimes(true), std::vector<std::uint32_t>{});
}

// A range that begins in the autumn's repeated hour ends at the switch,
// when the clock goes back to 02:00, before it: its warnings count down to
// the switch, not to the 05:00 on the clock's face.
TEST_F(GuardRulesTest, ARangeFromTheRepeatedHourEndsAtTheSwitch) {
  WriteBytes("etc/rules.txt", "hours all 02:30-05:00\n");
  host_.seconds_into_day = 2 * kHour + 40 * 60;  // 02:40 summer time at an uptime of 0
  host_.day_switch = {3 * kHour, -kHour, false};
  Start("LIMIT86400");
  TickAt(kSecond);
  EXPECT_EQ(Status().end, kEndHours);
  EXPECT_EQ(Status().ends_at, "03:00");
  TickEverySecondUntil(1230 * kSecond);
  ASSERT_EQ(host_.notices.size(), 3u);
  EXPECT_EQ(host_.notices[0].at, 300 * kSecond);   // 02:45
  EXPECT_EQ(host_.notices[1].at, 900 * kSecond);   // 02:55
  EXPECT_EQ(host_.notices[2].at, 1140 * kSecond);  // 02:59
  ASSERT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{1200 * kSecond});
  EXPECT_EQ(host_.requests[0].warning, "已经到 03:00 了，之后不能用电脑！请保存文件，一分钟后关机。要更多时间：daylimit-guard ask");
}

// Tomorrow's limit of 0 ends today's use at midnight: warned of before it,
// and the request on midnight's second.
TEST_F(GuardRulesTest, TomorrowsLimitOfNoUseIsAnEndAtMidnight) {
  WriteBytes("etc/rules.txt", "limit tue none\nlimit wed 0\n");
  host_.seconds_into_day = 23 * kHour + 40 * 60;  // 23:40 at an uptime of 0
  Start("LIMIT86400");
  TickAt(kSecond);
  EXPECT_EQ(Status().end, kEndLimit);
  EXPECT_EQ(Status().left, 1199);
  TickEverySecondUntil(1230 * kSecond);
  ASSERT_EQ(host_.notices.size(), 3u);
  EXPECT_EQ(host_.notices[0].at, 300 * kSecond);  // 23:45
  EXPECT_EQ(host_.notices[0].text, "今天的时间还剩 15 分钟！请保存文件，时间到了电脑会关机。");
  EXPECT_EQ(host_.notices[1].at, 900 * kSecond);   // 23:55
  EXPECT_EQ(host_.notices[2].at, 1140 * kSecond);  // 23:59
  ASSERT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{1200 * kSecond});
  EXPECT_EQ(host_.requests[0].warning, "今天的时间已经用完！请保存文件，一分钟后关机。要更多时间：daylimit-guard ask");
}

// A day's limit that use would meet only after midnight, where the next day
// starts afresh, is no end: no warning counts down to it.
TEST_F(GuardRulesTest, NoWarningCountsDownToALimitPastMidnight) {
  WriteBytes("etc/rules.txt", "limit all 1h\n");
  std::filesystem::create_directory("state");
  const std::string record = "2024/3/5*2400\r\n";  // 40 min used at 23:50
  WriteBytes("state/record.txt", record);
  host_.seconds_into_day = 23 * kHour + 50 * 60;
  Start("LIMIT86400");
  TickAt(kSecond);
  EXPECT_EQ(Status().end, kEndLimit);
  EXPECT_EQ(Status().left, 600 - 1 + kHour);
  TickEverySecondUntil(15 * 60 * kSecond);  // 00:05
  EXPECT_EQ(host_.notices.size(), 0u);
  EXPECT_EQ(Requests(), 0u);
}

// Outside every allowed range the computer may not be used: a guard that
// starts there makes the warned request at its first step.
TEST_F(GuardRulesTest, AStartOutsideEveryRangeMakesTheWarnedRequestAtOnce) {
  WriteBytes("etc/rules.txt", "hours mon-fri 07:00-21:00\nhours sat,sun 08:00-22:00\n");
  host_.seconds_into_day = 21 * kHour + 30 * 60;  // a Tuesday, 21:30
  Start("LIMIT86400");
  TickAt(kSecond);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{kSecond});
  EXPECT_EQ(Status().end, kEndOutside);
  EXPECT_TRUE(Logged("info outside the allowed hours reached at "));
}

// A change of the rules counts at the next step, which the host brings on
// as soon as the file changes; removing the file leaves conf.dat's limit
// once it has stayed away, and the warned request is called off then.
TEST_F(GuardRulesTest, ARulesChangeCountsAtTheNextStep) {
  fake_.uptime_milliseconds = 700 * kSecond;
  Start("LIMIT3600");
  TickAt(701 * kSecond);
  EXPECT_EQ(Status().limit, 3600);
  WriteBytes("etc/rules.txt", "limit tue 10m\n");
  TickAt(702 * kSecond);
  EXPECT_EQ(Status().limit, 600);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{702 * kSecond});
  std::filesystem::remove("etc/rules.txt");
  TickAt(703 * kSecond);
  EXPECT_EQ(guard_->MillisecondsToNextTick(), Guard::kRulesAgainMilliseconds);
  TickAt(703 * kSecond + Guard::kRulesGoneMilliseconds - 1);
  EXPECT_EQ(Status().limit, 600);
  EXPECT_TRUE(host_.cancels.empty());
  TickAt(703 * kSecond + Guard::kRulesGoneMilliseconds);
  EXPECT_EQ(Status().limit, 3600);
  EXPECT_EQ(host_.cancels, std::vector<std::uint32_t>{703 * kSecond + Guard::kRulesGoneMilliseconds});
}

// `install -m 0644 new rules.txt` removes the file, then creates it empty
// and writes it: through any of those moments the rules in force stay, and
// the computer's end already under way goes on at its own times.
TEST_F(GuardRulesTest, ARulesFileReplacedInPlaceKeepsTheEndUnderWay) {
  struct Replacement {
    const char* name;
    bool removed;      // a step sees the file gone
    bool empty;        // a step sees it created and not yet written
    const char* back;  // what it is at last
  };
  static constexpr Replacement kReplacements[] = {
      {"removed and back the same", true, false, "limit tue 10m\n"},
      {"removed, empty, then changed", true, true, "limit tue 10m\nlimit sat,sun 2h\n"},
      {"emptied and written", false, true, "limit all 10m\n"},
  };
  for (const auto& [name, removed, empty, back] : kReplacements) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("state");
    host_.requests.clear();
    host_.cancels.clear();
    fake_.uptime_milliseconds = 600 * kSecond;
    WriteBytes("etc/rules.txt", "limit tue 10m\n");
    Start("LIMIT3600");
    ASSERT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{}) << "the first step makes it";
    TickAt(601 * kSecond);
    ASSERT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{601 * kSecond});
    std::uint32_t at = 601 * kSecond;
    if (removed) {
      std::filesystem::remove("etc/rules.txt");
      TickAt(at += kSecond);
    }
    if (empty) {
      WriteBytes("etc/rules.txt", "");
      TickAt(at += kSecond);
    }
    WriteBytes("etc/rules.txt", back);
    TickEverySecondUntil(601 * kSecond + Guard::kForcedAfterMilliseconds);
    EXPECT_TRUE(host_.cancels.empty());
    EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{601 * kSecond});
    EXPECT_EQ(host_.RequestTimes(true), std::vector<std::uint32_t>{601 * kSecond + Guard::kForcedAfterMilliseconds});
    EXPECT_EQ(Status().limit, 600);
    guard_->Stop();
  }
}

// A guard that starts while the file is being replaced goes on with the
// rules it kept, and takes the new file when it comes.
TEST_F(GuardRulesTest, AStartWhileTheFileIsReplacedKeepsTheRulesInForce) {
  WriteBytes("etc/rules.txt", "limit all 10m\n");
  Start("LIMIT3600");
  guard_->Stop();
  std::filesystem::remove("etc/rules.txt");
  fake_.uptime_milliseconds = 100 * kSecond;
  Start("LIMIT3600");
  TickAt(101 * kSecond);
  EXPECT_EQ(Status().limit, 600);
  WriteBytes("etc/rules.txt", "limit all 20m\n");
  TickAt(102 * kSecond);
  EXPECT_EQ(Status().limit, 1200);
  EXPECT_TRUE(host_.Failures().empty());
}

// A parent's typo lifts nothing: a file that does not parse is refused
// whole, logged with its line, shown in the status, and the rules in force
// stay, across a restart too.
TEST_F(GuardRulesTest, ABrokenFileKeepsTheLastGoodRulesAcrossARestart) {
  WriteBytes("etc/rules.txt", "limit all 10m\n");
  Start("LIMIT3600");
  TickAt(kSecond);
  EXPECT_EQ(Status().limit, 600);
  WriteBytes("etc/rules.txt", "limit all 10m\nlimit sat,sun 3 hours\n");
  TickAt(2 * kSecond);
  TickAt(3 * kSecond);
  const std::vector<std::string> failures = host_.Failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("etc/rules.txt refused, the rules in force stay:\n  line 2: ", 0), 0u) << failures[0];
  EXPECT_EQ(Status().limit, 600);
  EXPECT_EQ(Status().rules_problem.rfind("line 2: ", 0), 0u) << Status().rules_problem;

  guard_->Stop();
  fake_.uptime_milliseconds = 590 * kSecond;
  Start("LIMIT3600");
  TickAt(600 * kSecond);
  EXPECT_EQ(Status().limit, 600);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{600 * kSecond});
}

// The week's budget counts Monday to today from the history.
TEST_F(GuardRulesTest, TheWeeksBudgetCountsTheDaysBeforeTodayFromTheHistory) {
  std::filesystem::create_directory("state");
  const HistoryDay sunday{{2024, 3, 3, 0}, 7000, std::nullopt, 0};  // last week's
  const HistoryDay monday{{2024, 3, 4, 1}, 3000, std::nullopt, 0};
  WriteBytes("state/history.txt", FormatHistory({monday, sunday}));
  WriteBytes("etc/rules.txt", "week 1h\n");
  Start("LIMIT86400");  // a Tuesday
  TickAt(kSecond);
  EXPECT_EQ(Status().end, kEndWeek);
  EXPECT_EQ(Status().week, 3001);
  EXPECT_EQ(Status().left, 599);
  TickEverySecondUntil(600 * kSecond);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{600 * kSecond});
  EXPECT_EQ(host_.notices.back().text, "本周的时间还剩 1 分钟！请保存文件，时间到了电脑会关机。");
}

}  // namespace
}  // namespace daylimit
