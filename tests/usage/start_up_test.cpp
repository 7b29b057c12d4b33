// The start-up accounting with real conf.dat and record.txt files.
#include <gtest/gtest.h>

#include "support/fake_system.h"
#include "support/sandbox.h"
#include "usage/errors.h"
#include "usage/usage_state.h"

namespace daylimit {
namespace {

class StartUpTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    // Runs first so that conf.dat lands in the sandbox folder.
    SandboxTest::SetUp();
    WriteBytes("conf.dat", "LIMIT7200\r\n");
  }

  testing::FakeSystem system_;  // today is 2024/3/5 in the pattern yyyy/M/d
  UsageState state_;
};

TEST_F(StartUpTest, FirstRunCreatesAnEmptyRecord) {
  StartUpAccounting(state_, system_);
  EXPECT_TRUE(Exists("record.txt"));
  EXPECT_EQ(ReadBytes("record.txt"), "");
  // An empty line is not today's record, so its seconds are not converted. Converting the empty
  // text would throw.
  EXPECT_EQ(state_.CarriedSeconds, 0);
  EXPECT_EQ(state_.ConfLine, "LIMIT7200");
  EXPECT_EQ(state_.RecordLine, "");
  EXPECT_EQ(state_.TotalSeconds, 0);
  // conf.dat stays open after the start, but the record must be closed, because a save cannot
  // replace a file that is still held.
  EXPECT_NE(state_.ConfFile, nullptr);
  EXPECT_EQ(state_.RecordFile, nullptr);
}

TEST_F(StartUpTest, CarriesTodaysSeconds) {
  WriteBytes("record.txt", "2024/3/5*3600\r\n");
  StartUpAccounting(state_, system_);
  EXPECT_EQ(state_.CarriedSeconds, 3600);
  EXPECT_EQ(state_.CarriedText, "3600");
  EXPECT_EQ(state_.RecordDate, "2024/3/5");
  EXPECT_EQ(state_.RecordLine, "2024/3/5*3600");
}

TEST_F(StartUpTest, YesterdaysRecordCarriesNothingAndStays) {
  WriteBytes("record.txt", "2024/3/4*7000\r\n");
  StartUpAccounting(state_, system_);
  EXPECT_EQ(state_.CarriedSeconds, 0);
  // The seconds of another day are not even cut out of the line, so the text stays empty as well.
  EXPECT_EQ(state_.CarriedText, "");
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/4*7000\r\n");
}

TEST_F(StartUpTest, OtherBytesBetweenTheDateAndTheStarStillCount) {
  // The date is compared with the first eight bytes, and the seconds begin after the first star,
  // wherever it stands.
  WriteBytes("record.txt", "2024/3/5 (saved at noon)*1800\r\n");
  StartUpAccounting(state_, system_);
  EXPECT_EQ(state_.CarriedSeconds, 1800);
}

TEST_F(StartUpTest, ThePrefixTestTakesTheTwelfthForTheFirst) {
  // Today renders as 2024/1/1, which equals the first eight bytes of the line below, so its 500
  // seconds are carried.
  system_.date = {2024, 1, 1, 1};
  WriteBytes("record.txt", "2024/1/12*500\r\n");
  StartUpAccounting(state_, system_);
  EXPECT_EQ(state_.CarriedSeconds, 500);
}

TEST_F(StartUpTest, ARecordWithoutLineEndOrWithLoneCrsAndEndOfFileByteReads) {
  // The 24 bytes include the 0x1A and what follows it. Dropping the two CRs and stopping at 0x1A
  // leaves 2024/3/5*3600.
  WriteBytes("record.txt", std::string("2024/3/5*3\r6\r00\x1A garbage", 24));
  StartUpAccounting(state_, system_);
  EXPECT_EQ(state_.CarriedSeconds, 3600);
}

TEST_F(StartUpTest, MissingConfStopsAtTheFirstStep) {
  std::filesystem::remove("conf.dat");
  try {
    StartUpAccounting(state_, system_);
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_STREQ(error.what(), "File not found");
  }
  EXPECT_FALSE(Exists("record.txt"));  // neither created nor read
  EXPECT_EQ(state_.ConfLine, "");
  EXPECT_EQ(state_.CarriedSeconds, 0);
}

TEST_F(StartUpTest, TodaysRecordWithBadSecondsRaisesAndCarriesNothing) {
  WriteBytes("record.txt", "2024/3/5*12ab\r\n");
  EXPECT_THROW(StartUpAccounting(state_, system_), ConvertError);
  EXPECT_EQ(state_.CarriedSeconds, 0);
  // The cut text is stored before it is converted, so it stays behind when the conversion throws,
  // while CarriedSeconds keeps its 0.
  EXPECT_EQ(state_.CarriedText, "12ab");
  EXPECT_EQ(state_.ConfLine, "LIMIT7200");
  // The record was released: the first save can replace it.
  EXPECT_EQ(state_.RecordFile, nullptr);
  WriteRecord(state_, system_, 10);
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/5*10\r\n");
}

TEST_F(StartUpTest, TodaysRecordWithoutStarReadsItsFirstTenBytes) {
  // The line passes as today's, and with no star the cut starts at byte 1. The line has eight
  // bytes, so the whole date is taken for the seconds and fails to convert.
  WriteBytes("record.txt", "2024/3/5\r\n");
  EXPECT_THROW(StartUpAccounting(state_, system_), ConvertError);
  EXPECT_EQ(state_.CarriedText, "2024/3/5");
}

TEST_F(StartUpTest, ADirectoryNamedRecordLeavesNothingCarried) {
  std::filesystem::create_directory("record.txt");
  EXPECT_THROW(StartUpAccounting(state_, system_), IoError);
  EXPECT_EQ(state_.CarriedSeconds, 0);
  // conf.dat is read before the record is touched, so its line survives this failure.
  EXPECT_EQ(state_.ConfLine, "LIMIT7200");
}

TEST_F(StartUpTest, ABadLimitIsNotReadAtStartUp) {
  // Three bytes end before byte 6, where the limit begins. The line is just stored here;
  // DailyLimit is what converts it.
  WriteBytes("conf.dat", "LIM");
  EXPECT_NO_THROW(StartUpAccounting(state_, system_));
  EXPECT_EQ(state_.ConfLine, "LIM");
}

}  // namespace
}  // namespace daylimit
