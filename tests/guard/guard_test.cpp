// The guard's steps over real files in a sandbox, a fake clock and date and
// a recorded shutdown request: the parent's conf.dat in etc/, the guard's
// record in state/.
#include "guard/guard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "guard/state_folder_system.h"
#include "support/fake_system.h"
#include "support/sandbox.h"
#include "usage/errors.h"

namespace daylimit {
namespace {

constexpr std::uint32_t kSecond = 1000;
constexpr std::uint32_t kMinute = 60 * kSecond;

class FakeGuardHost : public GuardHost {
 public:
  void Info(const std::string& line) override { lines.push_back("info " + line); }
  void Failure(const std::string& line) override { lines.push_back("failure " + line); }
  void MakeStateFolder() override {
    if (folder_refused) throw IoError(IoError::kAccessDenied);
    std::filesystem::create_directory("state");
  }
  // The loop's clock: each wait moves the fake uptime on by what was asked,
  // and the uptime of every request is noted; stops at stop_at.
  bool WaitForStop(std::uint32_t milliseconds) override {
    if (!clock) return true;
    if (clock->shutdowns.size() > requested_at.size()) requested_at.push_back(clock->uptime_milliseconds);
    waits.push_back(milliseconds);
    clock->uptime_milliseconds += milliseconds;
    return clock->uptime_milliseconds >= stop_at;
  }

  std::vector<std::string> Failures() const {
    std::vector<std::string> failures;
    for (const auto& line : lines)
      if (line.rfind("failure ", 0) == 0) failures.push_back(line.substr(8));
    return failures;
  }

  std::vector<std::string> lines;
  bool folder_refused = false;
  testing::FakeSystem* clock = nullptr;
  std::uint32_t stop_at = 0;
  std::vector<std::uint32_t> waits;
  std::vector<std::uint32_t> requested_at;
};

class GuardTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::filesystem::create_directory("etc");
  }

  Guard& Start(const std::string& conf, const std::string* record = nullptr) {
    if (!conf.empty()) WriteBytes("etc/conf.dat", conf);
    if (record) {
      std::filesystem::create_directory("state");
      WriteBytes("state/record.txt", *record);
    }
    guard_ = std::make_unique<Guard>(system_, host_, "etc/conf.dat", "state/record.txt");
    guard_->Start();
    return *guard_;
  }
  // Moves the clock on and ticks, as the loop does every second.
  void TickAt(std::uint32_t uptime) {
    fake_.uptime_milliseconds = uptime;
    guard_->Tick();
  }
  std::size_t Requests() const { return fake_.shutdowns.size(); }

  testing::FakeSystem fake_;  // today is 2024/3/5 in the pattern yyyy/M/d
  StateFolderSystem system_{fake_, "state/record.txt"};
  FakeGuardHost host_;
  std::unique_ptr<Guard> guard_;
};

TEST_F(GuardTest, CountsTheUptimeAndTodaysSecondsFromItsOwnRecord) {
  struct Case {
    const char* name;
    const char* record;  // nullptr: no record yet
    std::int32_t carried;
  };
  static constexpr Case kCases[] = {
      {"first run", nullptr, 0},
      {"today's record", "2024/3/5*3600\r\n", 3600},
      {"another day's record", "2024/3/4*3600\r\n", 0},
  };
  for (const auto& [name, record, carried] : kCases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all("state");
    const std::string line = record ? record : "";
    Start("LIMIT99999", record ? &line : nullptr);
    EXPECT_EQ(guard_->usage().CarriedSeconds, carried);
    EXPECT_EQ(ReadBytes("state/record.txt"), line);  // created empty, not yet rewritten
    TickAt(125999);
    EXPECT_EQ(guard_->usage().TotalSeconds, carried + 125);
    // The window's folder is not the guard's: nothing lands in the current folder.
    EXPECT_FALSE(Exists("record.txt"));
  }
}

TEST_F(GuardTest, AtTheLimitSavesAndRequestsThenAgainEveryTwoMinutes) {
  const std::string record = "2024/3/5*3000\r\n";
  Start("LIMIT3600\r\n", &record);
  TickAt(599 * kSecond);
  EXPECT_EQ(Requests(), 0u);

  fake_.events->clear();
  TickAt(600 * kSecond);  // 3000 + 600 reaches 3600
  ASSERT_EQ(Requests(), 1u);
  EXPECT_EQ(*fake_.events, (std::vector<std::string>{"write state/record.txt", "shutdown"}));
  EXPECT_EQ(fake_.shutdowns[0].owner, nullptr);
  EXPECT_EQ(fake_.shutdowns[0].warning, "今天的时间已经用完！请保存文件，一分钟后关机。");
  EXPECT_EQ(ReadBytes("state/record.txt"), "2024/3/5*3600\r\n");

  // Counting goes on; the computer still running two minutes later means
  // the request was aborted.
  for (std::uint32_t t = 601; t < 720; ++t) TickAt(t * kSecond);
  EXPECT_EQ(Requests(), 1u);
  EXPECT_EQ(guard_->usage().TotalSeconds, 3000 + 719);
  TickAt(720 * kSecond);
  EXPECT_EQ(Requests(), 2u);
  TickAt(840 * kSecond);
  EXPECT_EQ(Requests(), 3u);
}

// The loop sleeps until a step is due: the total reaches the limit at a
// moment known in advance, so the request comes on the millisecond, and a
// computer far from its limit wakes the guard once a minute.
TEST_F(GuardTest, TheLoopWakesWhenAStepIsDueAndNotEverySecond) {
  const std::string record = "2024/3/5*3000\r\n";
  WriteBytes("etc/conf.dat", "LIMIT3150");
  std::filesystem::create_directory("state");
  WriteBytes("state/record.txt", record);
  fake_.uptime_milliseconds = 250;
  host_.clock = &fake_;
  host_.stop_at = 10 * kMinute;
  Guard guard(system_, host_, "etc/conf.dat", "state/record.txt");
  guard.Run();

  // 3000 carried: the total reaches 3150 at 150 s of uptime; then again
  // every two minutes.
  EXPECT_EQ(host_.requested_at, (std::vector<std::uint32_t>{150 * kSecond, 270 * kSecond, 390 * kSecond,
                                                            510 * kSecond}));
  EXPECT_LE(host_.waits.size(), 16u);  // ten minutes: saves, reads and requests
  EXPECT_EQ(ReadBytes("state/record.txt"), "2024/3/5*3600\r\n");  // saved as it stopped
}

TEST_F(GuardTest, ALimitAlreadyReachedIsEnforcedAtTheFirstTick) {
  const std::string record = "2024/3/5*7200\r\n";
  Start("LIMIT7200", &record);
  TickAt(0);
  EXPECT_EQ(Requests(), 1u);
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

TEST_F(GuardTest, ARaisedLimitLetsCountingGoOnAndALoweredOneRequestsAtOnce) {
  const std::string record = "2024/3/5*3600\r\n";
  Start("LIMIT3600", &record);
  TickAt(0);
  ASSERT_EQ(Requests(), 1u);
  NativeSystem().ReplaceFileContents("etc/conf.dat", "LIMIT9999");
  for (std::uint32_t t = 1; t <= 300; ++t) TickAt(t * kSecond);
  EXPECT_EQ(Requests(), 1u);
  NativeSystem().ReplaceFileContents("etc/conf.dat", "LIMIT3700");
  for (std::uint32_t t = 301; t <= 360; ++t) TickAt(t * kSecond);
  EXPECT_EQ(Requests(), 2u);  // read at 360 s, reached long before
}

TEST_F(GuardTest, SavesOnceAMinuteAndWhenStopped) {
  Start("LIMIT99999");
  TickAt(59 * kSecond);
  EXPECT_EQ(ReadBytes("state/record.txt"), "");
  TickAt(60 * kSecond);
  EXPECT_EQ(ReadBytes("state/record.txt"), "2024/3/5*60\r\n");
  TickAt(61 * kSecond);
  fake_.uptime_milliseconds = 75500;
  guard_->Stop();
  EXPECT_EQ(ReadBytes("state/record.txt"), "2024/3/5*75\r\n");
  EXPECT_EQ(Requests(), 0u);
}

// As in the status window, only the start reads the date: a date or time
// zone changed while it runs resets nothing, and the saves after it carry
// the new date with the whole total.
TEST_F(GuardTest, ANewDateWhileRunningResetsNothing) {
  const std::string record = "2024/3/5*3000\r\n";
  Start("LIMIT3600", &record);
  fake_.date = {2024, 3, 6, 3};
  TickAt(kMinute);
  EXPECT_EQ(ReadBytes("state/record.txt"), "2024/3/6*3060\r\n");
  TickAt(10 * kMinute);
  EXPECT_EQ(Requests(), 1u);
}

TEST_F(GuardTest, MinuteStepsAreDueAcrossTheCountersWrap) {
  fake_.uptime_milliseconds = 0xFFFFFFFFu - 30 * kSecond;
  Start("LIMIT2147483647");
  TickAt(30 * kSecond - 1);  // 60 s later, after the wrap
  EXPECT_TRUE(Exists("state/record.txt"));
  EXPECT_EQ(ReadBytes("state/record.txt"), "2024/3/5*29\r\n");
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
      {"held open", "LIMIT60", true, "etc/conf.dat: I/O error 32", true},
  };
  for (const auto& [name, next_conf, hold, failure, enforced] : kCases) {
    SCOPED_TRACE(name);
    fake_.shutdowns.clear();
    host_.lines.clear();
    fake_.uptime_milliseconds = 0;
    std::filesystem::remove_all("state");
    Start("LIMIT60");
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

TEST_F(GuardTest, AnUnwritableStateFolderIsLoggedOnceAndTheLimitStillHolds) {
  host_.folder_refused = true;
  Start("LIMIT600");
  for (std::uint32_t t = 1; t <= 599; ++t) TickAt(t * kSecond);
  EXPECT_EQ(host_.Failures(), std::vector<std::string>{"state/record.txt: File access denied"});
  EXPECT_EQ(Requests(), 0u);
  TickAt(600 * kSecond);
  EXPECT_EQ(Requests(), 1u);  // a failed save holds nothing back
  EXPECT_FALSE(Exists("state"));
}

TEST_F(GuardTest, ARecordThatCannotBeSavedIsLoggedOnceAndRetried) {
  Start("LIMIT99999");
  if (!MakeReadOnly("state")) GTEST_SKIP() << "this system cannot make a folder read-only here";
  for (std::uint32_t t = 1; t <= 5; ++t) TickAt(t * kMinute);
  EXPECT_EQ(host_.Failures(), std::vector<std::string>{"state/record.txt: File access denied"});
  UndoReadOnly("state");
  TickAt(6 * kMinute);
  EXPECT_EQ(ReadBytes("state/record.txt"), "2024/3/5*360\r\n");
  EXPECT_EQ(host_.lines.back(), "info state/record.txt: fine again");
}

}  // namespace
}  // namespace daylimit
