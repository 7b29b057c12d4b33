// TForm1's handlers over a fake form: timers the test fires, a label that
// records its captions, real files, a fake clock and a recorded shutdown.
#include "window/form1.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"
#include "support/sandbox.h"
#include "usage/errors.h"

namespace daylimit {
namespace {

using Events = std::vector<std::string>;

class Form1Test : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    // The host writes to the system's own event list, so timer, label, save and shutdown entries
    // share one order that tests can compare.
    host_ = std::make_unique<testing::FakeFormHost>(system_.events);
  }
  void TearDown() override {
    form_.reset();  // conf.dat is held open by the form
    // One test calls TearDown and SetUp between its rows while system_ lives on; old entries would
    // spoil its count of shutdowns.
    system_.shutdowns.clear();
    system_.events->clear();
    SandboxTest::TearDown();
  }

  // Writes the files first because FormCreate reads them. A null record means that no record.txt
  // is written, so the start creates an empty one.
  TForm1& Start(const std::string& conf, const std::string* record = nullptr) {
    WriteBytes("conf.dat", conf);
    if (record) WriteBytes("record.txt", *record);
    form_ = std::make_unique<TForm1>(*host_, system_);
    form_->FormCreate();
    return *form_;
  }
  // Timers are numbered in the order the form creates them, so at() throws if the form has not
  // been built yet.
  testing::FakeTimer& Timer1() { return *host_->timers.at(0); }
  testing::FakeTimer& Timer2() { return *host_->timers.at(1); }
  const std::vector<std::string>& Captions() { return host_->label->captions; }

  testing::FakeSystem system_;
  std::unique_ptr<testing::FakeFormHost> host_;
  // Declared last and so destroyed first, as the form uses both the host and the system.
  std::unique_ptr<TForm1> form_;
};

TEST_F(Form1Test, ComponentsComeBeforeFormCreate) {
  Start("LIMIT7200");
  EXPECT_EQ(*system_.events,
            (Events{"create Label1", "create Timer1", "create Timer2", "hide from taskbar"}));
  // Timer1 ticks once a second; Timer2 saves each 900000 ms, a quarter of an hour.
  EXPECT_EQ(Timer1().interval, 1000u);
  EXPECT_EQ(Timer2().interval, 900000u);
  EXPECT_TRUE(Timer1().Enabled());
  EXPECT_TRUE(Timer2().Enabled());
  EXPECT_TRUE(Captions().empty());  // no text before the first tick
}

TEST_F(Form1Test, ATickShowsUptimePlusCarriedSeconds) {
  const std::string record = "2024/3/5*3600\r\n";
  Start("LIMIT7200", &record);
  // 125 whole seconds and the carried 3600 make 3725, or 1 hour, 2 minutes and 5 seconds. One more
  // millisecond completes the next second.
  system_.uptime_milliseconds = 125999;
  Timer1().Fire();
  EXPECT_EQ(form_->Usage.TotalSeconds, 3725);
  EXPECT_EQ(Captions().back(), "今天电脑已经运行时间：1小时2分5秒");
  system_.uptime_milliseconds = 126000;
  Timer1().Fire();
  EXPECT_EQ(Captions().back(), "今天电脑已经运行时间：1小时2分6秒");
  EXPECT_TRUE(system_.shutdowns.empty());
}

TEST_F(Form1Test, ALimitAboveTheTotalLetsCountingGoOn) {
  // One more than the 3725 whole seconds of uptime below; the 999 ms left over do not count
  // towards the limit.
  Start("LIMIT3726");
  system_.uptime_milliseconds = 3725999;
  Timer1().Fire();
  EXPECT_TRUE(Timer1().Enabled());
  EXPECT_TRUE(system_.shutdowns.empty());
  // Still the empty file from the start: a tick below the limit writes nothing.
  EXPECT_EQ(ReadBytes("record.txt"), "");
}

TEST_F(Form1Test, TheLimitTriggersWhenReachedOrPassed) {
  struct Case {
    const char* conf;
    const char* record;  // record.txt before the start
    std::uint32_t uptime;
    const char* saved;
  };
  // What is saved is the total and not the limit: 3999 seconds against a limit of 3725. In the
  // last row $E10 is 3600, met by 3000 carried and 600 of uptime.
  static const std::array<Case, 6> kCases{{
      {"LIMIT3725", "", 3725000, "2024/3/5*3725\r\n"},                 // equal to the total
      {"LIMIT3725", "", 3999999, "2024/3/5*3999\r\n"},                 // passed
      {"LIMIT0", "", 1000, "2024/3/5*1\r\n"},                          // zero at the first tick
      {"LIMIT-5", "", 0, "2024/3/5*0\r\n"},                            // negative
      {"LIMIT3600", "2024/3/5*3600\r\n", 0, "2024/3/5*3600\r\n"},      // carried already at it
      {"LIMIT$E10", "2024/3/5*3000\r\n", 600500, "2024/3/5*3600\r\n"}, // hex limit 3600
  }};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.conf) + " / " + c.record);
    // Gives each row a new folder, host and form. The calls stay paired: the first TearDown undoes
    // the framework's SetUp, and the framework's TearDown undoes the last SetUp.
    TearDown();
    SetUp();
    const std::string record = c.record;
    // An empty record text is passed as null, so the row starts with no record.txt.
    Start(c.conf, c.record[0] ? &record : nullptr);
    system_.uptime_milliseconds = c.uptime;
    Timer1().Fire();
    EXPECT_FALSE(Timer1().Enabled());
    EXPECT_FALSE(Timer2().Enabled());
    EXPECT_EQ(ReadBytes("record.txt"), c.saved);
    // Fatal on a mismatch, because the next lines index the first entry.
    ASSERT_EQ(system_.shutdowns.size(), 1u);
    EXPECT_EQ(system_.shutdowns[0].warning, "今天的时间已经用完！请保存文件，一分钟后关机。");
    EXPECT_EQ(system_.shutdowns[0].owner, host_->NativeHandle());
  }
}

TEST_F(Form1Test, EnforcementStopsBothTimersThenSavesThenAsksToShutDown) {
  Start("LIMIT10");
  // Drops the entries from the start, so the comparison below sees just what the tick does.
  system_.events->clear();
  system_.uptime_milliseconds = 10000;
  Timer1().Fire();
  // The order matters. With the timers off first, no tick or save can come in between, and the
  // total is on disk before the shutdown is requested.
  EXPECT_EQ(*system_.events, (Events{"Timer1 off", "Timer2 off", "write record.txt", "shutdown"}));
  // Nothing more happens in this run.
  Timer1().Fire();
  Timer2().Fire();
  EXPECT_EQ(system_.shutdowns.size(), 1u);
  // A handler run by the later Fire would have added a second caption.
  EXPECT_EQ(Captions().size(), 1u);
}

TEST_F(Form1Test, AFailedWriteAtTheLimitRequestsNoShutdown) {
  Start("LIMIT10");
  std::filesystem::remove("record.txt");
  // A directory under the record's name makes the write fail with an IoError.
  std::filesystem::create_directory("record.txt");
  system_.uptime_milliseconds = 10000;
  EXPECT_THROW(Timer1().Fire(), IoError);
  // The timers were stopped before the write, so after this failure the run neither counts nor
  // saves again. The caption was set earlier still and shows the total.
  EXPECT_FALSE(Timer1().Enabled());
  EXPECT_FALSE(Timer2().Enabled());
  EXPECT_TRUE(system_.shutdowns.empty());
  EXPECT_EQ(Captions().back(), "今天电脑已经运行时间：0小时0分10秒");
}

TEST_F(Form1Test, ABadLimitRaisesAfterTheStatusTextIsSet) {
  // Bytes 6 to 15 are "7200 secon", which fails to convert at each tick. The total and the caption
  // come first, so counting goes on without a limit.
  Start("LIMIT7200 seconds");
  for (std::uint32_t uptime : {1000u, 2000u, 999999999u}) {
    system_.uptime_milliseconds = uptime;
    try {
      Timer1().Fire();
      FAIL() << "no error";
    } catch (const ConvertError& error) {
      EXPECT_STREQ(error.what(), "'7200 secon' is not a valid integer value");
    }
    EXPECT_EQ(form_->Usage.TotalSeconds, static_cast<std::int32_t>(uptime / 1000));
  }
  EXPECT_EQ(Captions().size(), 3u);
  EXPECT_TRUE(Timer1().Enabled());  // the limit is never reached
  EXPECT_TRUE(system_.shutdowns.empty());
}

TEST_F(Form1Test, MissingConfLeavesAnEmptyLimitThatEveryTickReports) {
  // Built by hand because Start would write conf.dat. The form outlives the failed FormCreate and
  // its timers still fire.
  form_ = std::make_unique<TForm1>(*host_, system_);
  EXPECT_THROW(form_->FormCreate(), IoError);
  EXPECT_FALSE(Exists("record.txt"));
  system_.uptime_milliseconds = 5000;
  try {
    Timer1().Fire();
    FAIL() << "no error";
  } catch (const ConvertError& error) {
    EXPECT_STREQ(error.what(), "'' is not a valid integer value");
  }
  EXPECT_EQ(Captions().back(), "今天电脑已经运行时间：0小时0分5秒");
}

TEST_F(Form1Test, TheSaveWritesTheLastTicksTotalWithTodaysDate) {
  // The 9999 seconds belong to another day and are not carried, so the save below has 900 and not
  // 10899.
  const std::string record = "2024/3/4*9999\r\n";
  Start("LIMIT7200", &record);
  EXPECT_EQ(ReadBytes("record.txt"), record);  // yesterday's line stays until the first save
  system_.uptime_milliseconds = 900000;
  Timer1().Fire();
  system_.uptime_milliseconds = 900999;  // no tick since: the save uses the last tick's total
  Timer2().Fire();
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/5*900\r\n");
}

TEST_F(Form1Test, ARunPastMidnightSavesTheWholeTotalUnderTheNewDate) {
  const std::string record = "2024/3/5*3000\r\n";
  Start("LIMIT86400", &record);
  system_.uptime_milliseconds = 600000;
  // The date changes after the start, and the 3000 seconds already carried stay in the total: with
  // 600 of uptime, 3600 goes under the new day.
  system_.date = {2024, 3, 6, 3};
  Timer1().Fire();
  Timer2().Fire();
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/6*3600\r\n");
}

TEST_F(Form1Test, ASaveAfterAFailedSaveWritesAgain) {
  Start("LIMIT7200");
  system_.uptime_milliseconds = 60000;
  Timer1().Fire();
  {
    testing::HeldFile held("record.txt");
    EXPECT_THROW(Timer2().Fire(), IoError);
  }
  // Unlike a failure at the limit, a failed periodic save leaves its timer running, so the next
  // period tries again.
  EXPECT_TRUE(Timer2().Enabled());
  EXPECT_EQ(ReadBytes("record.txt"), "");
  Timer2().Fire();
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/5*60\r\n");
}

TEST_F(Form1Test, TheEnforcementsRecordIsEnforcedAgainAtTheNextStart) {
  Start("LIMIT100");
  system_.uptime_milliseconds = 100000;
  Timer1().Fire();
  ASSERT_EQ(ReadBytes("record.txt"), "2024/3/5*100\r\n");

  // The computer did not shut down; the program is started again.
  form_.reset();
  // A new system and host stand for a new process; what passes from the first run to the second is
  // the files in the folder.
  testing::FakeSystem again;
  testing::FakeFormHost host(again.events);
  TForm1 second(host, again);
  second.FormCreate();
  EXPECT_EQ(second.Usage.CarriedSeconds, 100);
  // No uptime is added, so the carried 100 seconds alone meet the limit at the first tick.
  again.uptime_milliseconds = 0;
  host.timers[0]->Fire();
  EXPECT_EQ(again.shutdowns.size(), 1u);
}

}  // namespace
}  // namespace daylimit
