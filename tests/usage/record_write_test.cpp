// Writing record.txt: one line, whole or nothing.
#include <gtest/gtest.h>

#include <array>

#include "support/fake_system.h"
#include "support/sandbox.h"
#include "usage/errors.h"
#include "usage/usage_state.h"

namespace daylimit {
namespace {

class RecordWriteTest : public testing::SandboxTest {
 protected:
  // Turns a thrown IoError into its code and gives 0 for a write that succeeded. Other exceptions
  // pass through and fail the test.
  int FailedWriteCode(std::int32_t seconds) {
    try {
      WriteRecord(state_, system_, seconds);
    } catch (const IoError& error) {
      return error.code();
    }
    return 0;
  }

  testing::FakeSystem system_;
  UsageState state_;
};

TEST_F(RecordWriteTest, WritesTheDateStarAndSecondsWithCrLf) {
  static const std::array<std::tuple<std::int32_t, const char*, const char*>, 4> kCases{{
      {3725, "yyyy/M/d", "2024/3/5*3725\r\n"},
      {0, "", "3/5/24*0\r\n"},
      {-61, "dd.MM.yyyy", "05.03.2024*-61\r\n"},
      {2147483647, "yyyy/M/d", "2024/3/5*2147483647\r\n"},
  }};
  for (const auto& [seconds, pattern, bytes] : kCases) {
    SCOPED_TRACE(bytes);
    // An empty pattern falls back to m/d/yy, which is why the second row expects 3/5/24.
    system_.format.short_date_pattern = pattern;
    WriteRecord(state_, system_, seconds);
    EXPECT_EQ(ReadBytes("record.txt"), bytes);
    // The state keeps the line without its CR LF, while the file has both.
    EXPECT_EQ(state_.RecordLine + "\r\n", bytes);
    // For 2024/3/5*3725 the date kept is 2024/3/5, the part before the star.
    EXPECT_EQ(state_.RecordDate, state_.RecordLine.substr(0, state_.RecordLine.find('*')));
  }
  EXPECT_EQ(Listing(), "record.txt");  // no temporary file left behind
}

TEST_F(RecordWriteTest, ReplacesALongerRecordWhole) {
  WriteBytes("record.txt", std::string(10000, '9') + "\r\nsecond\r\n");
  WriteRecord(state_, system_, 5);
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/5*5\r\n");
}

TEST_F(RecordWriteTest, UsesTheDateOfTheMomentOfWriting) {
  WriteRecord(state_, system_, 100);
  // The seconds stay the same, so the change in the file can come only from the date being asked
  // for again at the second write.
  system_.date = {2024, 3, 6, 3};
  WriteRecord(state_, system_, 100);
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/6*100\r\n");
}

TEST_F(RecordWriteTest, AReadOnlyRecordFailsWithAccessDeniedAndStaysAsItWas) {
  WriteBytes("record.txt", "2024/3/5*600\r\n");
  // Some users can write regardless of the read-only mark, and then there is no failure to test.
  if (!MakeReadOnly("record.txt")) GTEST_SKIP() << "this system cannot make a file read-only for this user";
  EXPECT_EQ(FailedWriteCode(900), IoError::kAccessDenied);
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/5*600\r\n");
  EXPECT_EQ(Listing(), "record.txt");
}

TEST_F(RecordWriteTest, ARecordHeldOpenByAnotherProgramFailsAndStaysAsItWas) {
  WriteBytes("record.txt", "2024/3/5*600\r\n");
  {
    // The hold ends with this block, which is what lets the later save through.
    testing::HeldFile held("record.txt");
    EXPECT_EQ(FailedWriteCode(900), IoError::kSharingViolation);
    EXPECT_EQ(ReadBytes("record.txt"), "2024/3/5*600\r\n");
    EXPECT_EQ(Listing(), "record.txt");
  }
  // The next save tries again and succeeds.
  EXPECT_EQ(FailedWriteCode(900), 0);
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/5*900\r\n");
}

TEST_F(RecordWriteTest, AnUnwritableFolderLeavesThePreviousRecordAndNoTemporaryFile) {
  WriteBytes("record.txt", "2024/3/5*600\r\n");
  if (!MakeReadOnly(folder_.string())) GTEST_SKIP() << "this system cannot make a folder read-only for this user";
  // Asks for some failure but not for a certain code, unlike the tests for a read-only or held
  // record.
  EXPECT_NE(FailedWriteCode(900), 0);
  UndoReadOnly(folder_.string());
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/5*600\r\n");
  EXPECT_EQ(Listing(), "record.txt");
}

TEST_F(RecordWriteTest, ADirectoryNamedRecordFailsWithAccessDenied) {
  std::filesystem::create_directory("record.txt");
  EXPECT_EQ(FailedWriteCode(1), IoError::kAccessDenied);
  EXPECT_TRUE(std::filesystem::is_directory("record.txt"));
  // The failed save must also leave no temporary file beside the directory.
  EXPECT_EQ(Listing(), "record.txt");
}

TEST_F(RecordWriteTest, AStaleTemporaryFileFromACrashIsReplaced) {
  // This is the name the write uses for its temporary file. The listing below shows that the
  // leftover neither blocks the save nor survives it.
  WriteBytes("record.txt.tmp", "half a li");
  WriteRecord(state_, system_, 42);
  EXPECT_EQ(ReadBytes("record.txt"), "2024/3/5*42\r\n");
  EXPECT_EQ(Listing(), "record.txt");
}

}  // namespace
}  // namespace daylimit
