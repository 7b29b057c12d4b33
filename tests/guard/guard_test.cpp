// The guard's steps over real files in a sandbox, a fake clock, date and
// boot, and recorded power-off requests: the parent's conf.dat in etc/, the
// guard's record in state/.
#include <algorithm>
#include <new>
#include <stdexcept>

#include "guard/fake_guard_host.h"
#include "guard/time/calendar.h"
#include "guard/files/guard_history.h"
#include "guard/files/guard_record.h"
#include "usage/errors.h"
#include "usage/usage_state.h"

namespace daylimit {
namespace {

TEST_F(GuardTest, CountsTheUptimeAndTodaysSecondsFromItsOwnRecord) {
  struct Case {
    const char* name;
    const char* record;  // nullptr: no record yet
    std::int32_t total_at_start;
  };
  // At noon, 100 s after the computer started, in a boot of its own.
  static constexpr Case kCases[] = {
      {"first run", nullptr, 100},
      {"today's record of an older guard", "2024/3/5*3600\r\n", 3700},
      {"another day's record", "2024/3/4*3600\r\n", 100},
      {"an empty record", "", 100},
  };
  for (const auto& [name, record, total_at_start] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("state");
    fake_.uptime_milliseconds = 100 * kSecond;
    const std::string line = record ? record : "";
    Start("LIMIT99999", record ? &line : nullptr);
    EXPECT_EQ(guard_->usage().TotalSeconds, total_at_start);
    TickAt(125999);
    EXPECT_EQ(guard_->usage().TotalSeconds, total_at_start + 25);
    // The window's folder is not the guard's: nothing lands in the current folder.
    EXPECT_FALSE(Exists("record.txt"));
  }
}

// The saved record: the window's line first, the guard's own lines after,
// the same size at every save, and a copy beside it.
TEST_F(GuardTest, SavesTheRecordInPlaceWithItsCopyOnceAMinuteAndWhenStopped) {
  Start("LIMIT99999");
  EXPECT_EQ(RecordLine(), "2024/3/5*0");  // at once, to hold its space
  TickAt(59 * kSecond);
  EXPECT_EQ(RecordLine(), "2024/3/5*0");
  TickAt(60 * kSecond);
  EXPECT_EQ(RecordLine(), "2024/3/5*60");
  const std::string bytes = ReadBytes("state/record.txt");
  EXPECT_EQ(bytes.size(), kGuardRecordSize);
  EXPECT_EQ(bytes.substr(0, 15), "2024/3/5*60\r\nbo");
  EXPECT_EQ(ReadBytes("state/record.txt.copy"), bytes);
  const GuardRecord saved = SavedRecord();
  EXPECT_EQ(saved.boot_id, "boot-1");
  EXPECT_EQ(saved.uptime_milliseconds, 60 * kSecond);
  EXPECT_EQ(saved.limit, 99999);

  fake_.uptime_milliseconds = 75500;
  guard_->Stop();
  EXPECT_EQ(RecordLine(), "2024/3/5*75");
  EXPECT_EQ(ReadBytes("state/record.txt").size(), kGuardRecordSize);
  EXPECT_EQ(Requests(), 0u);
}

// A restart in the same boot (an upgrade, a crash, a service restart) goes
// on from the saved total plus the time since the save; a new boot counts
// its whole uptime on top of the saved total.
TEST_F(GuardTest, ARestartCountsNothingTwice) {
  struct Case {
    const char* name;
    const char* boot_now;
    const char* saved_day;
    std::int32_t seconds_into_day_now;
    std::int32_t expected;
  };
  // Saved: 3000 s today at an uptime of 1000 s; the restart comes at an
  // uptime of 1600 s.
  static constexpr Case kCases[] = {
      {"same boot, same day", "boot-1", "2024/3/5", 12 * 3600, 3600},
      {"new boot, same day", "boot-2", "2024/3/5", 12 * 3600, 4600},
      // Stopped before midnight and started after it in the same boot:
      // only the time since midnight is the new day's.
      {"same boot, after midnight", "boot-1", "2024/3/4", 200, 200},
      {"new boot, another day", "boot-2", "2024/3/4", 12 * 3600, 1600},
  };
  for (const auto& [name, boot_now, saved_day, seconds_into_day_now, expected] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("state");  // the history of the case before
    std::filesystem::create_directory("state");
    WriteBytes("state/record.txt",
               FormatGuardRecord({std::string(saved_day) + "*3000", "boot-1", 1000 * kSecond, 7200}));
    host_.boot = boot_now;
    host_.seconds_into_day = seconds_into_day_now;
    fake_.uptime_milliseconds = 1600 * kSecond;
    Start("LIMIT99999");
    EXPECT_EQ(guard_->usage().TotalSeconds, expected);
    TickAt(1660 * kSecond);
    EXPECT_EQ(RecordLine(), "2024/3/5*" + std::to_string(expected + 60));
    // Three starts in a row at the same uptime count the same.
    for (int again = 0; again < 2; ++again) {
      Start("LIMIT99999");
      EXPECT_EQ(guard_->usage().TotalSeconds, expected + 60);
    }
  }
}

// A save torn by a power cut is recovered from the copy written before it.
TEST_F(GuardTest, ATornRecordIsReadFromItsCopy) {
  std::filesystem::create_directory("state");
  const std::string whole = FormatGuardRecord({"2024/3/5*3000", "boot-1", 1000 * kSecond, 7200});
  const std::string older = FormatGuardRecord({"2024/3/5*2940", "boot-1", 940 * kSecond, 7200});
  WriteBytes("state/record.txt.copy", whole);
  WriteBytes("state/record.txt", whole.substr(0, 40) + older.substr(40));
  fake_.uptime_milliseconds = 1000 * kSecond;
  Start("");
  EXPECT_EQ(guard_->usage().TotalSeconds, 3000);
  EXPECT_EQ(guard_->limit(), std::nullopt);  // conf.dat is gone: no limit
  EXPECT_NE(std::find(host_.lines.begin(), host_.lines.end(),
                      "info state/record.txt: torn by an unfinished save; read from its copy"),
            host_.lines.end());
}

// At the limit: the request the child knows, with the warning and a minute's
// grace; 90 s later, with the computer still running, the forced power-off,
// and again every 30 s.
TEST_F(GuardTest, TheEndIsAWarnedRequestThenAForcedOneThatRepeats) {
  const std::string record = "2024/3/5*3000\r\n";
  Start("LIMIT3600\r\n", &record);
  TickEverySecondUntil(599 * kSecond);
  EXPECT_EQ(Requests(), 0u);

  fake_.events->clear();
  TickAt(600 * kSecond);  // 3000 + 600 reaches 3600
  ASSERT_EQ(Requests(), 1u);
  EXPECT_EQ(host_.requests[0].grace, 60u);
  EXPECT_FALSE(host_.requests[0].forced);
  EXPECT_EQ(host_.requests[0].warning, kWarning);
  EXPECT_EQ(RecordLine(), "2024/3/5*3600");  // saved before the request
  EXPECT_EQ(host_.lines.back(), "info limit of 3600 s reached at 3600 s: shutdown requested, power-off in 60 s");

  // The child aborts it; counting goes on.
  TickEverySecondUntil(760 * kSecond);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{600 * kSecond});
  EXPECT_EQ(host_.RequestTimes(true), (std::vector<std::uint32_t>{690 * kSecond, 720 * kSecond, 750 * kSecond}));
  EXPECT_EQ(host_.requests[1].grace, 0u);
  EXPECT_EQ(host_.requests[1].warning, "");
  EXPECT_EQ(guard_->usage().TotalSeconds, 3000 + 760);
  EXPECT_EQ(host_.Failures(), std::vector<std::string>{});
}

// The loop sleeps until a step is due: the request comes on the millisecond
// of the limit and the forced one 90 s after it.
TEST_F(GuardTest, TheLoopWakesWhenAStepIsDueAndNotEverySecond) {
  WriteBytes("etc/conf.dat", "LIMIT3150");
  std::filesystem::create_directory("state");
  WriteBytes("state/record.txt", "2024/3/5*3000\r\n");
  fake_.uptime_milliseconds = 250;
  host_.run_clock = true;
  host_.stop_at = 5 * kMinute;
  Guard guard(fake_, host_, "etc/conf.dat", "state/record.txt");
  EXPECT_EQ(guard.Run(), 0);

  // 3000 carried: the total reaches 3150 at 150 s of uptime.
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{150 * kSecond});
  EXPECT_EQ(host_.RequestTimes(true), (std::vector<std::uint32_t>{240 * kSecond, 270 * kSecond}));
  EXPECT_LE(host_.waits.size(), 12u);  // five minutes: saves, reads and requests
  EXPECT_EQ(RecordLine(), "2024/3/5*3300");  // saved as it stopped
}

TEST_F(GuardTest, AStartWithTheLimitReachedGoesThroughBothSteps) {
  const std::string record = "2024/3/5*7200\r\n";
  fake_.uptime_milliseconds = 5 * kSecond;
  Start("LIMIT7200", &record);
  TickAt(5 * kSecond);
  TickEverySecondUntil(96 * kSecond);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{5 * kSecond});
  EXPECT_EQ(host_.RequestTimes(true), std::vector<std::uint32_t>{95 * kSecond});
}

// A refused request is logged once, with the system's text, and made again
// 30 s later; a warned request that keeps failing does not hold back the
// forced one; "requested" is logged only for a request that was accepted.
TEST_F(GuardTest, ARefusedRequestIsLoggedOnceAndMadeAgain) {
  Start("LIMIT100");
  host_.refusal = "The system could not be shut down because other people are logged on (1190)";
  TickEverySecondUntil(200 * kSecond);
  EXPECT_EQ(host_.RequestTimes(false), (std::vector<std::uint32_t>{100 * kSecond, 130 * kSecond, 160 * kSecond}));
  EXPECT_EQ(host_.RequestTimes(true), std::vector<std::uint32_t>{190 * kSecond});
  EXPECT_EQ(host_.Failures(),
            (std::vector<std::string>{
                "shutdown: the request failed: The system could not be shut down because other people are "
                "logged on (1190)",
                "shutdown: the forced power-off failed: The system could not be shut down because other people "
                "are logged on (1190)"}));
  for (const auto& line : host_.lines) EXPECT_EQ(line.find("requested"), std::string::npos) << line;

  host_.refusal.clear();
  TickEverySecondUntil(220 * kSecond);
  EXPECT_EQ(host_.RequestTimes(true), (std::vector<std::uint32_t>{190 * kSecond, 220 * kSecond}));
  EXPECT_EQ(host_.lines.back(), "info still running 120 s after the limit: forced power-off requested");
}

// A request another shutdown holds back (one a user holds open) is asked
// again within seconds, the warned one and the forced one alike, logged
// once; a refusal of another kind keeps the 30 s, and the forced step comes
// 90 s after the first warned attempt either way.
TEST_F(GuardTest, ARequestAnotherShutdownHoldsBackIsMadeAgainWithinSeconds) {
  struct Case {
    const char* what;
    bool held;
    std::vector<std::uint32_t> warned;
    std::vector<std::uint32_t> forced;
  };
  const Case cases[] = {
      {"held", true, {100, 105, 110, 115, 120, 125, 130, 135, 140, 145, 150, 155, 160, 165, 170, 175, 180, 185},
       {190, 195, 200}},
      {"refused", false, {100, 130, 160}, {190}},
  };
  for (const auto& [what, held, warned, forced] : cases) {
    SCOPED_TRACE(what);
    FakeGuardHost host(fake_);
    fake_.uptime_milliseconds = 0;
    std::filesystem::remove_all("state");
    WriteBytes("etc/conf.dat", "LIMIT100");
    Guard guard(fake_, host, "etc/conf.dat", "state/record.txt");
    guard.Start();
    host.refusal = "A system shutdown is in progress (1115)";
    host.refusal_held = held;
    for (std::uint32_t t = 0; t <= 200 * kSecond; t += kSecond) {
      fake_.uptime_milliseconds = t;
      guard.Tick();
    }
    std::vector<std::uint32_t> warned_at, forced_at;
    for (std::uint32_t at : warned) warned_at.push_back(at * kSecond);
    for (std::uint32_t at : forced) forced_at.push_back(at * kSecond);
    EXPECT_EQ(host.RequestTimes(false), warned_at);
    EXPECT_EQ(host.RequestTimes(true), forced_at);
    EXPECT_EQ(host.Failures().size(), 2u);
    if (held) {
      EXPECT_EQ(host.Failures()[0],
                "shutdown: the request was refused: A system shutdown is in progress (1115); asked again in 5 s");
    }
  }
}

// The loop wakes for the held request's next attempt, not at the next 30 s.
TEST_F(GuardTest, TheLoopWakesForARequestHeldBack) {
  WriteBytes("etc/conf.dat", "LIMIT100");
  host_.refusal = "A system shutdown is in progress (1115)";
  host_.refusal_held = true;
  host_.run_clock = true;
  host_.stop_at = 112 * kSecond;
  Guard guard(fake_, host_, "etc/conf.dat", "state/record.txt");
  EXPECT_EQ(guard.Run(), 0);
  EXPECT_EQ(host_.RequestTimes(false), (std::vector<std::uint32_t>{100 * kSecond, 105 * kSecond, 110 * kSecond}));
}

TEST_F(GuardTest, ARaisedLimitCallsTheEndOffAndALoweredOneStartsItAtOnce) {
  const std::string record = "2024/3/5*3600\r\n";
  Start("LIMIT3600", &record);
  TickAt(0);
  ASSERT_EQ(Requests(), 1u);
  NativeSystem().ReplaceFileContents("etc/conf.dat", "LIMIT9999");
  TickEverySecondUntil(300 * kSecond);
  EXPECT_EQ(Requests(), 1u);  // read at 60 s, before the forced step was due
  NativeSystem().ReplaceFileContents("etc/conf.dat", "LIMIT3700");
  TickEverySecondUntil(360 * kSecond);
  ASSERT_EQ(Requests(), 2u);  // read at 360 s, reached long before
  EXPECT_FALSE(host_.requests[1].forced);
}

TEST_F(GuardTest, ReadsConfDatOnceAMinuteWithoutHoldingIt) {
  Start("LIMIT3600\r\n");
  EXPECT_EQ(guard_->limit(), 3600);
  // The parent can rewrite it at any time; the guard reads it a minute on.
  NativeSystem().ReplaceFileContents("etc/conf.dat", "LIMIT1800\r\n");
  TickAt(59 * kSecond);
  EXPECT_EQ(guard_->limit(), 3600);
  TickAt(60 * kSecond);
  EXPECT_EQ(guard_->limit(), 1800);
  EXPECT_EQ(host_.lines.back(), "info daily limit: 1800 s");
}

// A read of conf.dat that never returns (a held opportunistic lock) holds
// nothing up: the request comes on time with the last good limit, and the
// stall is logged once.
TEST_F(GuardTest, AConfDatReadThatNeverReturnsDoesNotDelayTheRequest) {
  Start("LIMIT120");
  host_.conf_stalled = true;
  TickEverySecondUntil(300 * kSecond);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{120 * kSecond});
  EXPECT_EQ(host_.RequestTimes(true), (std::vector<std::uint32_t>{210 * kSecond, 240 * kSecond, 270 * kSecond,
                                                                  300 * kSecond}));
  EXPECT_EQ(host_.Failures(), std::vector<std::string>{"etc/conf.dat: no answer within 3 s; the last good limit stays"});
}

// The last good limit is kept in the guard's record and used whenever
// conf.dat cannot be read, at start too; a missing conf.dat sets none.
TEST_F(GuardTest, TheLastGoodLimitHoldsAcrossARestart) {
  struct Case {
    const char* name;
    bool remove;
    bool hold;
    bool stall;
    std::optional<std::int32_t> limit;
  };
  static const Case kCases[] = {
      {"held", false, true, false, 600},
      {"stalled", false, false, true, 600},
      {"removed", true, false, false, std::nullopt},
  };
  for (const auto& [name, remove, hold, stall, limit] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("state");
    host_.conf_stalled = false;
    fake_.uptime_milliseconds = 0;
    Start("LIMIT600");
    TickAt(kMinute);  // saved with the limit
    if (remove) std::filesystem::remove("etc/conf.dat");
    host_.conf_stalled = stall;
    std::unique_ptr<testing::HeldFile> held;
    if (hold) held = std::make_unique<testing::HeldFile>("etc/conf.dat", true);
    fake_.uptime_milliseconds = 2 * kMinute;
    Start("");
    EXPECT_EQ(guard_->limit(), limit);
  }
}

// Failures of conf.dat: each is logged once while it lasts. A missing or bad
// file sets no limit; one that cannot be read just now keeps the last.
TEST_F(GuardTest, ConfDatFailuresAreLoggedOnceAndOnlyAHeldFileKeepsTheLimit) {
  struct Case {
    const char* name;
    const char* next_conf;  // nullptr: removed
    bool hold;              // held by another program that shuts readers out
    const char* failure;
    bool enforced;
  };
  static constexpr Case kCases[] = {
      {"removed", nullptr, false, "etc/conf.dat: File not found", false},
      {"a bad limit", "LIMIT12 h", false, "etc/conf.dat: '12 h' is not a valid integer value", false},
      {"five bytes", "LIMIT", false, "etc/conf.dat: '' is not a valid integer value", false},
      {"held open", "LIMIT300", true, "etc/conf.dat: I/O error 32; the last good limit stays", true},
  };
  for (const auto& [name, next_conf, hold, failure, enforced] : kCases) {
    SCOPED_TRACE(name);
    host_.requests.clear();
    host_.lines.clear();
    fake_.uptime_milliseconds = 0;
    std::filesystem::remove_all("state");
    Start("LIMIT600");  // reached at the last tick, if still in force
    if (next_conf) {
      WriteBytes("etc/conf.dat", next_conf);
    } else {
      std::filesystem::remove("etc/conf.dat");
    }
    {
      std::unique_ptr<testing::HeldFile> held;
      if (hold) held = std::make_unique<testing::HeldFile>("etc/conf.dat", true);
      for (std::uint32_t t = 1; t <= 10; ++t) TickAt(t * kMinute);
    }
    EXPECT_EQ(host_.Failures(), std::vector<std::string>{failure});
    EXPECT_EQ(Requests() > 0, enforced);
    EXPECT_EQ(guard_->limit().has_value(), enforced);
  }
}

// A guard that starts with no last good limit while conf.dat is held (an
// upgrade's restart under a child's lock) does not take that for "no
// limit": it reads again every few seconds, logs it once, and enforces the
// limit as soon as the file answers.
TEST_F(GuardTest, AConfDatHeldWhileNoLimitIsKnownIsReadAgainEveryFewSeconds) {
  WriteBytes("etc/conf.dat", "LIMIT60");
  fake_.uptime_milliseconds = 100 * kSecond;
  auto held = std::make_unique<testing::HeldFile>("etc/conf.dat", true);
  Start("");
  EXPECT_EQ(guard_->limit(), std::nullopt);
  EXPECT_EQ(guard_->MillisecondsToNextTick(), Guard::kConfAgainMilliseconds);
  TickAt(105 * kSecond);
  TickAt(110 * kSecond);
  EXPECT_EQ(host_.Failures(),
            std::vector<std::string>{"etc/conf.dat: I/O error 32; no limit is known yet; read again every 5 s"});
  EXPECT_EQ(Requests(), 0u);
  held.reset();
  TickAt(115 * kSecond);
  EXPECT_EQ(guard_->limit(), 60);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{115 * kSecond});
}

TEST_F(GuardTest, AFixedConfDatIsFineAgain) {
  Start("");
  EXPECT_EQ(guard_->limit(), std::nullopt);
  WriteBytes("etc/conf.dat", "LIMIT3600\r\n");
  TickAt(kMinute);
  EXPECT_EQ(guard_->limit(), 3600);
  const std::vector<std::string> tail(host_.lines.end() - 3, host_.lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"failure etc/conf.dat: File not found", "info etc/conf.dat: fine again",
                                            "info daily limit: 3600 s"}));
}

// Midnight while running: the old day's total is saved under the old date,
// and the new day counts from midnight, not from the total so far.
TEST_F(GuardTest, MidnightSavesTheOldDayAndCountsTheNewOneFromMidnight) {
  const std::string record = "2024/3/5*3000\r\n";
  fake_.uptime_milliseconds = 1000 * kSecond;
  host_.seconds_into_day = 86400 - 30;
  Start("LIMIT3600", &record);  // 4000 s at 23:59:30
  fake_.date = {2024, 3, 6, 3};
  host_.seconds_into_day = 20;
  fake_.events->clear();
  TickAt(1050 * kSecond);  // 00:00:20
  EXPECT_EQ(guard_->usage().TotalSeconds, 20);
  const std::vector<std::string> save = {"write state/record.txt.copy", "write state/record.txt",
                                         "write state/history.txt.copy", "write state/history.txt"};
  std::vector<std::string> twice = save;
  twice.insert(twice.end(), save.begin(), save.end());
  EXPECT_EQ(*fake_.events, twice);
  EXPECT_EQ(host_.lines.back(), "info 2024/3/5 ended at 4030 s; 2024/3/6 begins");
  EXPECT_EQ(RecordLine(), "2024/3/6*20");
  EXPECT_EQ(Requests(), 0u);  // 4000 s yesterday; the new day is far from its limit
  TickAt(1060 * kSecond);
  EXPECT_EQ(guard_->usage().TotalSeconds, 30);
}

// The loop wakes at the guard's own midnight, as it wakes for an end: a day
// spent at 23:59:40 makes its request at once, and the new day's hour calls
// it off on midnight's second, well within the request's grace.
TEST_F(GuardTest, TheRunningGuardWakesAtItsMidnight) {
  WriteBytes("etc/conf.dat", "LIMIT3600");
  std::filesystem::create_directory("state");
  WriteBytes("state/record.txt", "2024/3/5*3600\r\n");
  host_.clock_moves = true;
  host_.seconds_into_day = 86400 - 20;  // 23:59:40 at an uptime of 0
  fake_.uptime_milliseconds = 250;
  host_.run_clock = true;
  host_.stop_at = 3 * kMinute;
  Guard guard(fake_, host_, "etc/conf.dat", "state/record.txt");
  EXPECT_EQ(guard.Run(), 0);

  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{250});
  ASSERT_EQ(host_.cancels.size(), 1u);
  // Midnight is at an uptime of 20 s by the moving clock: the call-off
  // within its second, and 40 s before the grace runs out.
  EXPECT_GE(host_.cancels[0], 20 * kSecond);
  EXPECT_LT(host_.cancels[0], 21 * kSecond);
  EXPECT_LT(host_.cancels[0], 250 + Guard::kGraceSeconds * kSecond);
  EXPECT_EQ(host_.RequestTimes(true), std::vector<std::uint32_t>{});
  // The grace's 20 s counted for the old day, none of them for the new.
  EXPECT_NE(std::find(host_.lines.begin(), host_.lines.end(), "info 2024/3/5 ended at 3620 s; 2024/3/6 begins"),
            host_.lines.end());
  EXPECT_EQ(RecordLine(), "2024/3/6*160");  // saved as it stopped
}

// The date comes from the host's own zone at every tick; the computer asleep
// across midnight counts none of the night.
TEST_F(GuardTest, ANewDateAfterSleepCountsOnlyTheTimeAwake) {
  Start("LIMIT99999");
  TickAt(kMinute);
  fake_.date = {2024, 3, 6, 3};
  host_.seconds_into_day = 8 * 3600;  // woke at eight; uptime stood still
  host_.asleep_milliseconds = (8 * 3600 + 12 * 3600 - 60) * std::int64_t{kSecond};
  TickAt(kMinute + 5 * kSecond);
  EXPECT_EQ(guard_->usage().TotalSeconds, 5);
  EXPECT_EQ(RecordLine(), "2024/3/6*5");
}

// A clock stepped forward or back while the guard runs starts no new day
// and ends none: the day goes on, and its midnight comes when the time that
// passed reaches it.
TEST_F(GuardTest, ASteppedClockStartsNoNewDay) {
  struct Case {
    const char* name;
    std::int64_t step;  // seconds
    CalendarDate stepped_date;
  };
  static constexpr Case kCases[] = {
      {"a day forward", 86400, {2024, 3, 6, 3}},
      {"a day back", -86400, {2024, 3, 4, 1}},
      {"a year forward", 366 * 86400, {2025, 3, 6, 4}},
  };
  for (const auto& [name, step, stepped_date] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("state");
    fake_.uptime_milliseconds = 0;
    host_.utc_seconds = 1709640000;
    fake_.date = {2024, 3, 5, 2};
    host_.seconds_into_day = 23 * 3600;
    Start("LIMIT7200");  // 0 s at 23:00
    TickAt(10 * kMinute);
    host_.utc_seconds += step;
    fake_.date = stepped_date;
    host_.seconds_into_day = 23 * 3600 + 10 * 60;
    TickAt(11 * kMinute);
    EXPECT_EQ(RecordLine(), "2024/3/5*660");
    EXPECT_EQ(guard_->usage().TotalSeconds, 660);
    const std::string told = "info the clock was stepped by " + std::string(step > 0 ? "+" : "") +
                             std::to_string(step) + " s: left out";
    EXPECT_EQ(std::count_if(host_.lines.begin(), host_.lines.end(),
                            [&](const std::string& line) { return line.rfind(told, 0) == 0; }),
              1);
    // Still 2024/3/5 at 23:59:59 by the time that passed; then midnight.
    fake_.date = stepped_date;
    host_.seconds_into_day = 23 * 3600 + 59 * 60 + 59;
    TickAt(3599 * kSecond);
    EXPECT_EQ(guard_->usage().TotalSeconds, 3599);
    const CalendarDate next = DateOfDayNumber(DayNumber(stepped_date) + 1);
    fake_.date = next;
    host_.seconds_into_day = 30;
    TickAt(3630 * kSecond);
    EXPECT_EQ(RecordLine(), "2024/3/6*30");
  }
}

// At start, a day the history already counted carries its total, though the
// record is of another day: a clock set back at a boot gains nothing.
TEST_F(GuardTest, AStartOnADayTheHistoryCountedCarriesItsTotal) {
  std::filesystem::create_directory("state");
  HistoryDay counted{{2024, 3, 5, 2}, 5000, 7200, 0};
  HistoryDay ahead{{2024, 3, 9, 6}, 100, 7200, 0};
  WriteBytes("state/history.txt", FormatHistory({ahead, counted}));
  WriteBytes("state/record.txt", FormatGuardRecord({"2024/3/9*100", "boot-1", 1000 * kSecond, 7200}));
  host_.boot = "boot-2";
  fake_.uptime_milliseconds = 30 * kSecond;
  Start("LIMIT7200");
  EXPECT_EQ(guard_->usage().TotalSeconds, 5030);
  TickAt(90 * kSecond);
  EXPECT_EQ(RecordLine(), "2024/3/5*5090");
}

TEST_F(GuardTest, MinuteStepsAreDueAcrossTheCountersWrap) {
  fake_.uptime_milliseconds = 0xFFFFFFFFu - 30 * kSecond;
  Start("LIMIT2147483647");
  const std::int32_t at_start = guard_->usage().TotalSeconds;
  TickAt(30 * kSecond - 1);  // 60 s later, after the wrap
  EXPECT_TRUE(Exists("state/record.txt"));
  EXPECT_EQ(RecordLine(), "2024/3/5*" + std::to_string(at_start + 60));
}

TEST_F(GuardTest, AnUnwritableStateFolderIsLoggedOnceAndTheLimitStillHolds) {
  host_.folder_refused = true;
  Start("LIMIT600");
  TickEverySecondUntil(599 * kSecond);
  EXPECT_EQ(host_.Failures(),
            (std::vector<std::string>{"state/record.txt: File access denied", "state/status: File access denied",
                                      "state/notice: File access denied"}));
  EXPECT_EQ(Requests(), 0u);
  TickAt(600 * kSecond);
  EXPECT_EQ(Requests(), 1u);  // a failed save holds nothing back
  EXPECT_FALSE(Exists("state"));
}

TEST_F(GuardTest, ARecordThatCannotBeSavedIsLoggedOnceAndRetried) {
  Start("LIMIT99999");
  if (!MakeReadOnly("state/record.txt")) GTEST_SKIP() << "this system cannot make a file read-only here";
  for (std::uint32_t t = 1; t <= 5; ++t) TickAt(t * kMinute);
  EXPECT_EQ(host_.Failures(), std::vector<std::string>{"state/record.txt: File access denied"});
  UndoReadOnly("state/record.txt");
  TickAt(6 * kMinute);
  EXPECT_EQ(RecordLine(), "2024/3/5*360");
  EXPECT_EQ(host_.lines.back(), "info state/record.txt: fine again");
}

// A child who fills the volume makes no save fail: the record is written
// over the space it already holds.
TEST_F(GuardTest, SavesNeedNoNewSpaceOnAFullVolume) {
  std::filesystem::create_directory("state");
  testing::FullVolume volume("state");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a small volume here: " << volume.why();
  Start("LIMIT99999");
  TickAt(kMinute);
  ASSERT_EQ(RecordLine(), "2024/3/5*60");
  ASSERT_TRUE(volume.Fill());
  // Full indeed: a new file of the same size finds no room.
  EXPECT_THROW(NativeSystem().WriteInPlace("state/new.txt", std::string(kGuardRecordSize, ' ')), IoError);
  TickAt(2 * kMinute);
  EXPECT_EQ(RecordLine(), "2024/3/5*120");
  EXPECT_EQ(host_.Failures(), std::vector<std::string>{});
}

// Nothing ends the guard but a stop: a step that throws, even for want of
// memory, is logged once and the loop goes on a second later.
TEST_F(GuardTest, AnExceptionInsideATickIsLoggedAndTheLoopGoesOn) {
  WriteBytes("etc/conf.dat", "LIMIT100");
  host_.run_clock = true;
  host_.stop_at = 2 * kMinute;
  host_.throwing_calls = {2, 3, 4};  // the start's look at the time passes, three ticks' fail
  Guard guard(fake_, host_, "etc/conf.dat", "state/record.txt");
  EXPECT_EQ(guard.Run(), 0);
  EXPECT_EQ(host_.Failures(), std::vector<std::string>{"a step of the guard: std::bad_alloc"});
  EXPECT_EQ(std::count(host_.lines.begin(), host_.lines.end(), "info a step of the guard: fine again"), 1);
  EXPECT_EQ(host_.RequestTimes(false), std::vector<std::uint32_t>{100 * kSecond});
}

}  // namespace
}  // namespace daylimit
