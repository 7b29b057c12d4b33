// The running guard with an account's rules on a shared computer: a fake
// clock and sessions, real files. The child's account is limited, the
// parent's is not, and conf.dat's limit is far off.
#include <gtest/gtest.h>

#include <algorithm>

#include "guard/fake_guard_host.h"
#include "guard/files/guard_history.h"
#include "guard/files/guard_status.h"
#include "guard/engine/warning_schedule.h"

namespace daylimit {
namespace {

constexpr std::int32_t kHour = 3600;

class GuardAccountsTest : public GuardTest {
 protected:
  void SetUp() override {
    GuardTest::SetUp();
    host_.clock_moves = true;
  }
  void StartWith(const std::string& rules) {
    WriteBytes("etc/rules.txt", rules);
    Start("LIMIT999999");
  }
  // The child at the seat, or switched away from; the parent beside.
  void ChildAtTheSeat(bool active) {
    host_.sessions = {{"c1", "child", true, active, false}, {"p1", "parent", true, !active, false}};
  }
  // Ticks when the guard asks to, as its loop does, up to uptime: the
  // warnings and the ends must come at their times without a tick a second.
  void RunUntil(std::uint32_t uptime) {
    for (;;) {
      const std::uint32_t next = fake_.uptime_milliseconds + guard_->MillisecondsToNextTick();
      if (next > uptime) break;
      TickAt(next);
    }
  }
  static GuardStatus ChildStatus() { return ParseGuardStatus(ReadBytes("state/status-child")).value(); }
  std::vector<Notified> ChildNotices() const {
    std::vector<Notified> notices;
    for (const Notified& notice : host_.notices)
      if (notice.account == "child") notices.push_back(notice);
    return notices;
  }
  std::vector<std::uint32_t> EndTimes() const {
    std::vector<std::uint32_t> times;
    for (const Ended& end : host_.ended) times.push_back(end.at);
    return times;
  }
};

// Only the child's own use counts for him: the time the parent has the
// seat is not his, and the computer's count goes on as before. Each switch
// wakes the guard, as the hosts do.
TEST_F(GuardAccountsTest, OnlyTheTimeTheChildUsesTheComputerCountsForHim) {
  ChildAtTheSeat(true);
  StartWith("[account child]\nlimit all 1h\n");
  TickAt(100 * kSecond);
  ChildAtTheSeat(false);  // the parent switched to his own session
  TickAt(240 * kSecond);
  TickAt(300 * kSecond);
  ChildAtTheSeat(true);
  TickAt(420 * kSecond);
  TickAt(540 * kSecond);
  EXPECT_EQ(ChildStatus().total, 240 + 120);
  EXPECT_EQ(ChildStatus().account, "child");
  EXPECT_EQ(ChildStatus().limit, kHour);
  EXPECT_EQ(guard_->usage().TotalSeconds, 540);
  // Saved at the minute as the computer's record is.
  TickAt(600 * kSecond);
  EXPECT_EQ(RecordLine(), "2024/3/5*600");
  const std::string child = ReadBytes("state/record-child.txt");
  EXPECT_EQ(child.substr(0, child.find("\r\n")), "2024/3/5*420");
}

// At the child's end: the warnings before it and the end's own warning go
// to his sessions only, a minute later his sessions are ended, again every
// 30 s while one remains; the computer is never asked to power off.
TEST_F(GuardAccountsTest, TheChildsEndEndsOnlyHisSessionsAgainWhileOneRemains) {
  ChildAtTheSeat(true);
  StartWith("[account child]\nlimit all 20m\n");
  host_.sessions_outlive_end = true;
  RunUntil(1200 * kSecond + 100 * kSecond);
  const std::vector<Notified> notices = ChildNotices();
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[0].at, 300 * kSecond);
  EXPECT_EQ(notices[1].text, "今天的时间还剩 5 分钟！请保存文件，时间到了会自动注销。");
  EXPECT_EQ(notices[2].at, 1140 * kSecond);
  EXPECT_EQ(notices[3].at, 1200 * kSecond);
  EXPECT_EQ(notices[3].kind, kNoticeEnd);
  EXPECT_EQ(notices[3].text, kLogOffWarning + AskForMoreLine(true));
  EXPECT_EQ(host_.notices.size(), notices.size()) << "nobody else was told";
  EXPECT_EQ(EndTimes(), (std::vector<std::uint32_t>{1260 * kSecond, 1290 * kSecond}));
  EXPECT_TRUE(std::all_of(host_.ended.begin(), host_.ended.end(), [](const Ended& e) { return e.account == "child"; }));
  EXPECT_TRUE(host_.requests.empty());
  EXPECT_TRUE(ChildStatus().ending);
  EXPECT_EQ(ChildStatus().left, 0);
  const GuardNotice notice = ParseGuardNotice(ReadBytes("state/notice-child")).value();
  EXPECT_EQ(notice.kind, kNoticeEnd);
  EXPECT_EQ(notice.account, "child");
}

// What the child left running outside his sessions (an at job, a lingering
// user manager: one entry of the host's list) counts nothing, but keeps
// him there: at his end it is ended with his sessions, after the minute's
// grace, and again every 30 s for as long as any of it remains.
TEST_F(GuardAccountsTest, WhatHeLeftRunningOutsideHisSessionsIsEndedAtHisEndAndAgainWhileItRemains) {
  const UserSession outside{"processes-1001", "child", false, false, false, true};
  host_.sessions = {outside, {"c2", "child", false, false, false}, {"p1", "parent", true, true, false}};
  host_.sessions_outlive_end = true;
  StartWith("[account child]\nlimit all 10m\n");
  RunUntil(600 * kSecond);
  EXPECT_EQ(ChildStatus().total, 600);
  // He logs out 20 s into his grace; the job goes on outside any session.
  host_.sessions = {outside, {"p1", "parent", true, true, false}};
  TickAt(620 * kSecond);
  RunUntil(700 * kSecond);
  EXPECT_EQ(ChildStatus().total, 620) << "what runs outside a session is no one's use";
  EXPECT_EQ(EndTimes(), (std::vector<std::uint32_t>{660 * kSecond, 690 * kSecond}));
  // Gone at last: nothing more to end.
  host_.sessions = {{"p1", "parent", true, true, false}};
  TickAt(705 * kSecond);
  RunUntil(900 * kSecond);
  EXPECT_EQ(EndTimes(), (std::vector<std::uint32_t>{660 * kSecond, 690 * kSecond}));
  EXPECT_TRUE(std::all_of(host_.ended.begin(), host_.ended.end(), [](const Ended& e) { return e.account == "child"; }));
  EXPECT_TRUE(host_.requests.empty());
}

// The rules installed in place during the child's end: the file gone, then
// empty, then back (changed or not) leaves his end where it was, its grace
// and its warnings given once, as long as his account stays in the rules.
TEST_F(GuardAccountsTest, TheRulesInstalledDuringHisEndKeepItsGrace) {
  struct Replacement {
    const char* name;
    bool removed;
    bool empty;
    const char* back;
  };
  static constexpr Replacement kReplacements[] = {
      {"removed and back the same", true, false, "[account child]\nlimit all 20m\n"},
      {"removed, empty, then another account added", true, true,
       "[account child]\nlimit all 20m\n[account guest]\nlimit all 1h\n"},
      {"emptied and his limit lowered", false, true, "[account child]\nlimit all 19m\n"},
  };
  for (const auto& [name, removed, empty, back] : kReplacements) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("state");
    host_.notices.clear();
    host_.ended.clear();
    fake_.uptime_milliseconds = 0;
    ChildAtTheSeat(true);
    host_.sessions_outlive_end = true;
    StartWith("[account child]\nlimit all 20m\n");
    RunUntil(1230 * kSecond);
    ASSERT_EQ(ChildNotices().size(), 4u);
    ASSERT_EQ(ChildNotices().back().kind, kNoticeEnd);
    if (removed) {
      std::filesystem::remove("etc/rules.txt");
      TickAt(1231 * kSecond);  // the removal wakes the guard
    }
    if (empty) {
      WriteBytes("etc/rules.txt", "");
      TickAt(1232 * kSecond);
    }
    WriteBytes("etc/rules.txt", back);
    TickAt(1233 * kSecond);
    RunUntil(1300 * kSecond);
    EXPECT_EQ(ChildNotices().size(), 4u) << "no warning again, no second end's notice";
    EXPECT_EQ(EndTimes(), (std::vector<std::uint32_t>{1260 * kSecond, 1290 * kSecond}));
    EXPECT_TRUE(ChildStatus().ending);
    guard_->Stop();
  }
}

// Once his sessions are gone, a log-in the system let through is told why
// and ended within seconds, and the parent's session stays; a grant calls
// the end off and he may use the computer again.
TEST_F(GuardAccountsTest, ALogInWithTheTimeSpentIsEndedWithinSecondsUntilAGrant) {
  ChildAtTheSeat(true);
  StartWith("[account child]\nlimit all 10m\n");
  RunUntil(700 * kSecond);
  ASSERT_EQ(EndTimes(), std::vector<std::uint32_t>{660 * kSecond});
  ASSERT_EQ(host_.sessions.size(), 1u);  // the parent's
  host_.ended.clear();

  host_.sessions.push_back({"c2", "child", false, false, false});  // ssh
  TickAt(701 * kSecond);  // the log-in wakes the guard
  RunUntil(720 * kSecond);
  EXPECT_EQ(ChildNotices().back().at, 701 * kSecond);
  EXPECT_EQ(ChildNotices().back().kind, kNoticeRefused);
  EXPECT_EQ(ChildNotices().back().text, "今天的时间已经用完，不能登录。明天再登录吧。5 秒后注销。");
  // Ended as soon after as he is told.
  static_assert(SessionsEnd::kRefusedMilliseconds == 5 * kSecond);
  EXPECT_EQ(EndTimes(), std::vector<std::uint32_t>{706 * kSecond});
  EXPECT_EQ(host_.sessions.size(), 1u);
  EXPECT_EQ(host_.sessions[0].account, "parent");

  std::filesystem::create_directory("state");
  WriteBytes("state/grant-child.txt", "2024-03-05*600\r\n");
  TickAt(721 * kSecond);
  EXPECT_FALSE(ChildStatus().ending);
  EXPECT_EQ(ChildStatus().extra, 600);
  host_.sessions.push_back({"c3", "child", true, false, false});
  host_.ended.clear();
  TickAt(722 * kSecond);
  RunUntil(760 * kSecond);
  EXPECT_TRUE(host_.ended.empty());
}

// Outside the child's allowed hours nothing is ended while he is away; a
// log-in then is refused with when he may come back.
TEST_F(GuardAccountsTest, OutsideHisHoursALogInIsToldWhenHeMayComeBack) {
  host_.seconds_into_day = 6 * kHour;  // 06:00
  StartWith("[account child]\nhours all 07:00-21:00\n");
  TickAt(kSecond);
  EXPECT_TRUE(host_.ended.empty());
  EXPECT_EQ(ChildStatus().end, kEndOutside);
  EXPECT_EQ(ChildStatus().again, "07:00");
  ChildAtTheSeat(true);
  TickAt(2 * kSecond);
  RunUntil(12 * kSecond);
  EXPECT_EQ(ChildNotices().back().text, "现在不是允许用电脑的时间，不能登录。07:00 以后可以再登录。5 秒后注销。");
  EXPECT_EQ(EndTimes(), std::vector<std::uint32_t>{7 * kSecond});  // 5 s after he was told
  EXPECT_TRUE(host_.requests.empty());
}

// A restart within the day goes on from the account's saved total; an
// account dropped from the rules is no longer limited; with no account in
// the rules the sessions are never even asked for.
TEST_F(GuardAccountsTest, ARestartCarriesTheChildsTotalAndRulesWithoutAccountsAskForNoSessions) {
  ChildAtTheSeat(false);
  std::filesystem::create_directory("state");
  WriteBytes("state/record-child.txt", "2024/3/5*900\r\n");
  StartWith("[account child]\nlimit all 1h\n");
  TickAt(60 * kSecond);
  EXPECT_EQ(ChildStatus().total, 900);
  WriteBytes("etc/rules.txt", "limit all 2h\n");
  TickAt(61 * kSecond);
  host_.sessions_refusal = "the session list cannot be had";
  EXPECT_FALSE(ChildStatus().running);
  EXPECT_EQ(guard_->account("child"), nullptr);
  TickAt(120 * kSecond);
  for (const std::string& failure : host_.Failures()) EXPECT_EQ(failure.find("session"), std::string::npos) << failure;
}

// A guard that dies and starts again within the boot counts for the child
// only the use it saw: the total of its last status, never the time since
// his record was saved, which is saved only when his total moved.
TEST_F(GuardAccountsTest, ARestartCountsOnlyTheUseTheGuardSaw) {
  struct Case {
    const char* name;
    bool away_after_7_s;  // or at the seat all along
    const char* boot_after;
    bool stopped;  // a clean stop, or the guard killed
    std::int32_t expected;
  };
  // Ticks at 7 s, 60 s (the minute's save) and 104 s; the new guard starts
  // at 105 s with the child at the seat.
  static constexpr Case kCases[] = {
      {"an idle spell, then killed", true, "boot-1", false, 7},
      {"an idle spell, then stopped", true, "boot-1", true, 7},
      {"at the seat all along, then killed", false, "boot-1", false, 104},
      {"at the seat all along, then stopped", false, "boot-1", true, 104},
      // A new boot: only the record's total, saved at the minute.
      {"at the seat, then a new boot", false, "boot-2", false, 60},
  };
  for (const auto& [name, away_after_7_s, boot_after, stopped, expected] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("state");
    fake_.uptime_milliseconds = 0;
    host_.boot = "boot-1";
    ChildAtTheSeat(true);
    StartWith("[account child]\nlimit all 1h\n");
    TickAt(7 * kSecond);
    ChildAtTheSeat(!away_after_7_s);
    TickAt(7 * kSecond);  // the switch wakes the guard
    TickAt(60 * kSecond);
    TickAt(104 * kSecond);
    if (stopped) guard_->Stop();
    guard_.reset();
    host_.boot = boot_after;
    ChildAtTheSeat(true);
    fake_.uptime_milliseconds = 105 * kSecond;
    StartWith("[account child]\nlimit all 1h\n");
    EXPECT_EQ(guard_->account("child")->total(), expected);
    EXPECT_EQ(ChildStatus().total, expected);
    guard_->Stop();
  }
}

// A name in the rules that matches no account limits nobody: the log says
// so once for each reading of the rules, with the account the parent most
// likely meant.
TEST_F(GuardAccountsTest, ANameThatMatchesNoAccountIsLoggedWithTheNearMatch) {
  host_.accounts = std::vector<std::string>{"child", "parent"};
  ChildAtTheSeat(true);
  StartWith("[account Child]\nlimit all 1h\n[account zed]\nlimit all 1h\n[account parent]\nlimit all 9h\n");
  TickAt(kSecond);
  TickAt(61 * kSecond);
  EXPECT_EQ(host_.Failures(),
            (std::vector<std::string>{"etc/rules.txt: [account Child] limits nobody: no account 'Child' on this "
                                      "computer; did you mean 'child'?",
                                      "etc/rules.txt: [account zed] limits nobody: no account 'zed' on this computer"}));
  host_.lines.clear();
  WriteBytes("etc/rules.txt", "[account child]\nlimit all 1h\n");
  TickAt(62 * kSecond);
  EXPECT_TRUE(host_.Failures().empty());
  host_.accounts_refusal = "the user database does not answer";
  WriteBytes("etc/rules.txt", "[account child]\nlimit all 2h\n");
  TickAt(63 * kSecond);
  EXPECT_EQ(host_.Failures(), std::vector<std::string>{"etc/rules.txt: cannot look up the account child: the user "
                                                       "database does not answer"});
  EXPECT_EQ(ChildStatus().limit, 2 * kHour) << "the rules are taken all the same";
}

// At midnight the child's old day goes to his history under its date and
// his new day counts only what came after midnight, a fresh limit and all.
TEST_F(GuardAccountsTest, MidnightGivesTheChildAFreshDayFromMidnight) {
  ChildAtTheSeat(true);
  host_.seconds_into_day = 86400 - 40;  // 23:59:20
  StartWith("[account child]\nlimit all 10m\n");
  TickAt(30 * kSecond);
  fake_.date = {2024, 3, 6, 3};
  host_.clock_moves = false;
  host_.seconds_into_day = 20;
  TickAt(60 * kSecond);  // 00:00:20
  EXPECT_EQ(ChildStatus().total, 20);
  EXPECT_EQ(ChildStatus().date.day, 6);
  const std::vector<HistoryDay> days = ParseHistory(ReadBytes("state/history-child.txt")).value();
  ASSERT_EQ(days.size(), 2u);  // the newest first
  EXPECT_EQ(days[1].date.day, 5);
  EXPECT_EQ(days[1].total, 40);
  EXPECT_EQ(days[1].limit, 600);
}

// The guard sleeps until the child's next warning is due while he uses the
// computer, and no sooner than its minute while he does not.
TEST_F(GuardAccountsTest, TheGuardWakesForTheChildsWarningsOnlyWhileHeUsesTheComputer) {
  ChildAtTheSeat(true);
  StartWith("[account child]\nlimit all 20m\n");
  TickAt(kSecond);
  EXPECT_EQ(guard_->MillisecondsToNextTick(), 59 * kSecond);
  TickAt(299 * kSecond);
  EXPECT_EQ(guard_->MillisecondsToNextTick(), kSecond);
  ChildAtTheSeat(false);
  TickAt(299 * kSecond + 500);
  EXPECT_EQ(guard_->MillisecondsToNextTick(), 60 * kSecond - 500);  // the minute since the last one, at 299 s
}

}  // namespace
}  // namespace daylimit
