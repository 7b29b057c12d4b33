// What the guard tells: the warnings before the limit, today's extra time,
// the history of its days and the status it publishes, over real files in
// a sandbox with a fake clock.
#include <filesystem>

#include "guard/fake_guard_host.h"
#include "guard/files/grant.h"
#include "guard/time/calendar.h"
#include "guard/files/guard_history.h"
#include "guard/files/guard_status.h"
#include "guard/engine/warning_schedule.h"

namespace daylimit {
namespace {

TEST(WarningScheduleTest, APointFiresWhenTheTimeLeftCrossesIt) {
  struct Case {
    const char* name;
    std::int64_t before, now;
    std::int32_t minutes;  // 0: none
    bool last;
  };
  static constexpr Case kCases[] = {
      {"still above 15 min", 901, 901, 0, false},
      {"onto 15 min", 901, 900, 15, false},
      {"below 15 min already", 900, 899, 0, false},
      {"onto 5 min", 301, 300, 5, false},
      {"onto 1 min: the last", 61, 60, 1, true},
      {"past 15 and 5 at once: the nearest, in minutes left", 1000, 250, 5, false},
      {"from no limit to 10 min", INT64_MAX, 600, 10, false},
      {"straight to the limit: the end says it", 70, 0, 0, false},
      {"lifted by extra time", 30, 630, 0, false},
  };
  for (const auto& [name, before, now, minutes, last] : kCases) {
    SCOPED_TRACE(name);
    const std::optional<Warning> warning = WarningCrossed(before, now);
    EXPECT_EQ(warning ? warning->minutes : 0, minutes);
    EXPECT_EQ(warning && warning->last, last);
  }
  EXPECT_EQ(NextWarningAt(2000), 900);
  EXPECT_EQ(NextWarningAt(900), 300);
  EXPECT_EQ(NextWarningAt(60), std::nullopt);
}

// Each warning once, when its point is crossed, at the second it is due:
// the loop wakes for it. A start below a point gives only what is ahead;
// extra time moves them all.
TEST_F(GuardTest, WarnsFifteenFiveAndOneMinuteBeforeTheLimit) {
  struct Case {
    const char* name;
    std::int32_t carried;  // today's total at the start, at uptime 0
    const char* grant;     // grant.txt before the start, or nullptr
    std::vector<std::uint32_t> at_seconds;
    std::vector<std::int32_t> minutes;
  };
  // The limit is 20 min: 1200 s.
  const Case kCases[] = {
      {"from the day's start", 0, nullptr, {300, 900, 1140}, {15, 5, 1}},
      {"a start with 10 min left", 600, nullptr, {300, 540}, {5, 1}},
      {"a start with 3 min left", 1020, nullptr, {120}, {1}},
      {"10 min granted today", 0, "2024-03-05*600\r\n", {900, 1500, 1740}, {15, 5, 1}},
      {"yesterday's grant counts nothing", 0, "2024-03-04*600\r\n", {300, 900, 1140}, {15, 5, 1}},
  };
  for (const auto& [name, carried, grant, at_seconds, minutes] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("state");
    std::filesystem::create_directory("state");
    WriteBytes("etc/conf.dat", "LIMIT1200");
    WriteBytes("state/record.txt", "2024/3/5*" + std::to_string(carried) + "\r\n");
    if (grant) WriteBytes("state/grant.txt", grant);
    host_.notices.clear();
    host_.waits.clear();
    fake_.uptime_milliseconds = 0;
    host_.run_clock = true;
    host_.stop_at = (at_seconds.back() + 61) * kSecond;  // just past the limit
    Guard guard(fake_, host_, "etc/conf.dat", "state/record.txt");
    EXPECT_EQ(guard.Run(), 0);

    std::vector<std::uint32_t> seen_at;
    std::vector<std::int32_t> seen_minutes;
    for (const Notified& notice : host_.notices) {
      seen_at.push_back(notice.at / kSecond);
      seen_minutes.push_back(notice.minutes);
      EXPECT_EQ(notice.last, notice.minutes == 1);
    }
    EXPECT_EQ(seen_at, at_seconds);
    EXPECT_EQ(seen_minutes, minutes);
    EXPECT_EQ(host_.notices.back().text, "今天的时间还剩 1 分钟！请保存文件，时间到了电脑会关机。");
    EXPECT_LE(host_.waits.size(), 36u);  // minutes, warnings and the end: no second's poll
    // The notice for every session's notifier, in place.
    const auto notice = ParseGuardNotice(ReadBytes("state/notice"));
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->minutes, 1);
    EXPECT_TRUE(notice->last);
  }
}

// A grant is read at every step, and a parent's grant after the last
// warning arms the warnings again.
TEST_F(GuardTest, ExtraTimeGrantedDuringTheDayMovesTheWarnings) {
  Start("LIMIT1200");
  TickEverySecondUntil(1170 * kSecond);  // 30 s left, all three told
  ASSERT_EQ(host_.notices.size(), 3u);
  WriteBytes("state/grant.txt", "2024-03-05*600\r\n");
  TickAt(1171 * kSecond);
  EXPECT_EQ(guard_->extra(), 600);
  EXPECT_EQ(host_.lines.back(), "info extra time today: 600 s");
  TickEverySecondUntil(1800 * kSecond);
  ASSERT_EQ(host_.notices.size(), 5u);
  EXPECT_EQ(host_.notices[3].at, 1500 * kSecond);
  EXPECT_EQ(host_.notices[4].at, 1740 * kSecond);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{1800 * kSecond});
}

// After the end has begun, extra time that lifts the total below the limit
// calls the pending request off; time taken back starts the end at once.
TEST_F(GuardTest, AGrantDuringTheEndCallsThePendingRequestOff) {
  Start("LIMIT600");
  TickEverySecondUntil(620 * kSecond);
  ASSERT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{600 * kSecond});
  EXPECT_TRUE(ParseGuardStatus(ReadBytes("state/status"))->ending);

  WriteBytes("state/grant.txt", "2024-03-05*1800\r\n");
  TickAt(621 * kSecond);
  EXPECT_EQ(host_.cancels, std::vector<std::uint32_t>{621 * kSecond});
  const GuardStatus status = ParseGuardStatus(ReadBytes("state/status")).value();
  EXPECT_FALSE(status.ending);
  EXPECT_EQ(status.left, 600 + 1800 - 621);
  TickEverySecondUntil(800 * kSecond);
  EXPECT_EQ(host_.requests.size(), 1u);  // no forced power-off

  WriteBytes("state/grant.txt", "2024-03-05*-60\r\n");
  TickAt(801 * kSecond);
  EXPECT_EQ(host_.RequestTimes(false), (std::vector<std::uint32_t>{600 * kSecond, 801 * kSecond}));
}

// A grant.txt that cannot be read just now, or says nothing a grant says,
// keeps the last good grant: holding or spoiling the file takes no time
// back. Only a grant.txt that is gone, or midnight, ends it.
TEST_F(GuardTest, AGrantThatCannotBeReadKeepsTheLastGoodOne) {
  Start("LIMIT99999");
  WriteBytes("state/grant.txt", "2024-03-05*-3600\r\n");
  TickAt(kMinute);
  ASSERT_EQ(guard_->extra(), -3600);
  struct Case {
    const char* name;
    void (*spoil)();
    std::int32_t extra;
  };
  const Case kCases[] = {
      {"not a grant", [] { WriteBytes("state/grant.txt", "ten more minutes"); }, -3600},
      {"being written", [] { WriteBytes("state/grant.txt", ""); }, -3600},
      {"not a file", [] {
         std::filesystem::remove("state/grant.txt");
         std::filesystem::create_directory("state/grant.txt");
       }, -3600},
      {"gone", [] { std::filesystem::remove("state/grant.txt"); }, 0},
  };
  std::uint32_t now = kMinute;
  for (const auto& [name, spoil, extra] : kCases) {
    SCOPED_TRACE(name);
    spoil();
    for (int tick = 0; tick < 3; ++tick) TickAt(now += kSecond);
    EXPECT_EQ(guard_->extra(), extra);
  }
  EXPECT_EQ(host_.Failures(), (std::vector<std::string>{
                                  "state/grant.txt: not a grant of extra time; the last good one stays",
                                  "state/grant.txt: File access denied; the last good grant stays"}));

  WriteBytes("state/grant.txt", "2024-03-05*1800\r\n");
  TickAt(now += kSecond);
  ASSERT_EQ(guard_->extra(), 1800);
  std::filesystem::remove("state/grant.txt");
  std::filesystem::create_directory("state/grant.txt");
  fake_.date = {2024, 3, 6, 3};
  host_.seconds_into_day = 0;
  TickAt(now += kSecond);
  EXPECT_EQ(guard_->extra(), 0);  // yesterday's grant ends at midnight, readable or not
}

// The status every user may read, at each step, and the guard's stop.
TEST_F(GuardTest, PublishesItsStatusAtEachStep) {
  host_.utc_seconds = 1709640000;
  Start("LIMIT3600");
  WriteBytes("state/grant.txt", "2024-03-05*600\r\n");
  TickAt(30 * kSecond);
  GuardStatus status = ParseGuardStatus(ReadBytes("state/status")).value();
  EXPECT_EQ(IsoDateText(status.date), "2024-03-05");
  EXPECT_EQ(status.total, 30);
  EXPECT_EQ(status.limit, 3600);
  EXPECT_EQ(status.extra, 600);
  EXPECT_EQ(status.left, 4170);
  EXPECT_FALSE(status.ending);
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.updated, 1709640030);
  EXPECT_EQ(ReadBytes("state/status").size(), kStatusSize);

  guard_->Stop();
  EXPECT_FALSE(ParseGuardStatus(ReadBytes("state/status"))->running);
}

// Each day's figures go to the history at every save and for good at
// midnight; a restart carries them; the grant of a day stays with it.
TEST_F(GuardTest, WritesEachDayToItsHistoryAndCarriesItAcrossARestart) {
  fake_.uptime_milliseconds = 1000 * kSecond;
  host_.seconds_into_day = 86400 - 30;
  WriteBytes("etc/conf.dat", "LIMIT7200");
  std::filesystem::create_directory("state");
  WriteBytes("state/record.txt", "2024/3/5*3000\r\n");
  WriteBytes("state/grant.txt", "2024-03-05*900\r\n");
  Start("");
  fake_.date = {2024, 3, 6, 3};
  host_.seconds_into_day = 20;
  TickAt(1050 * kSecond);  // 00:00:20
  TickAt(1110 * kSecond);  // the minute's save
  std::vector<HistoryDay> days = ParseHistory(ReadBytes("state/history.txt")).value();
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(IsoDateText(days[0].date), "2024-03-06");
  EXPECT_EQ(days[0].total, 80);
  EXPECT_EQ(days[0].extra, 0);
  EXPECT_EQ(IsoDateText(days[1].date), "2024-03-05");
  EXPECT_EQ(days[1].total, 4030);
  EXPECT_EQ(days[1].limit, 7200);
  EXPECT_EQ(days[1].extra, 900);
  EXPECT_EQ(ReadBytes("state/history.txt").size(), kHistorySize);
  EXPECT_EQ(ReadBytes("state/history.txt.copy"), ReadBytes("state/history.txt"));

  // A restart, with the history torn by a power cut: its copy holds.
  WriteBytes("state/history.txt", ReadBytes("state/history.txt").substr(0, 30));
  fake_.uptime_milliseconds = 1200 * kSecond;
  Start("LIMIT7200");
  TickAt(1260 * kSecond);
  days = ParseHistory(ReadBytes("state/history.txt")).value();
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].total, 230);
  EXPECT_EQ(days[1].total, 4030);
}

TEST(GuardHistoryTest, KeepsAYearNewestFirst) {
  struct Case {
    const char* name;
    std::vector<const char*> remembered;  // in the order they are saved
    std::vector<const char*> kept;        // newest first
  };
  const Case kCases[] = {
      {"days in order", {"2024-03-04", "2024-03-05"}, {"2024-03-05", "2024-03-04"}},
      {"a day saved again", {"2024-03-05", "2024-03-05"}, {"2024-03-05"}},
      {"a day older than a year goes", {"2023-03-05", "2023-03-06", "2024-03-05"}, {"2024-03-05", "2023-03-06"}},
      {"a clock set back keeps the newer days", {"2024-03-05", "2024-03-01"}, {"2024-03-05", "2024-03-01"}},
  };
  for (const auto& [name, remembered, kept] : kCases) {
    SCOPED_TRACE(name);
    std::vector<HistoryDay> days;
    for (const char* date : remembered) RememberDay(days, {ParseIsoDate(date).value(), 60, 3600, 0});
    std::vector<std::string> dates;
    const std::vector<HistoryDay> read = ParseHistory(FormatHistory(days)).value();
    for (const HistoryDay& day : read) dates.push_back(IsoDateText(day.date));
    EXPECT_EQ(dates, std::vector<std::string>(kept.begin(), kept.end()));
  }
  // A full year fits in the file's fixed size.
  std::vector<HistoryDay> year;
  for (std::int64_t n = 0; n < kHistoryDays; ++n)
    RememberDay(year, {DateOfDayNumber(19000 + n), INT32_MIN, INT32_MIN, INT32_MIN});
  EXPECT_EQ(FormatHistory(year).size(), kHistorySize);
}

}  // namespace
}  // namespace daylimit
