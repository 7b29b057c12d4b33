// The usage files on this platform's real file layer, in a temporary folder.
#include "usage/usage_state.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "support/fake_system.h"
#include "support/sandbox.h"
#include "usage/errors.h"

namespace daylimit {
namespace {

class UsageFilesTest : public testing::SandboxTest {
 protected:
  testing::FakeSystem system_;
  UsageState state_;
};

// Runs the operation and gives the code of the IoError it throws, or 0 when it finishes. Other
// exceptions are not caught.
int IoCodeOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const IoError& error) {
    return error.code();
  }
  return 0;
}

TEST_F(UsageFilesTest, ReadsTheFirstLineOfConfAndKeepsItOpen) {
  WriteBytes("conf.dat", "LIMIT7200\r\nsecond line\r\n");
  ReadConfLine(state_, system_);
  EXPECT_EQ(state_.ConfLine, "LIMIT7200");
  ASSERT_NE(state_.ConfFile, nullptr);
  // Held with read sharing: others may read it but not write it.
  testing::FakeSystem other;
  EXPECT_NO_THROW(other.OpenForReading("conf.dat"));
  // The refusal holds within one process too, so a second FakeSystem can play the part of another
  // program.
  EXPECT_EQ(IoCodeOf([&] { other.CreateEmptyFile("conf.dat"); }), IoError::kSharingViolation);
  // A refused create must not have emptied the file before it failed.
  EXPECT_EQ(ReadBytes("conf.dat"), "LIMIT7200\r\nsecond line\r\n");
  // Dropping the file object closes conf.dat, and from then on a writer is let in. Releasing
  // ConfFile earlier in the program would give up this protection.
  state_.ConfFile.reset();
  EXPECT_NO_THROW(other.CreateEmptyFile("conf.dat"));
}

TEST_F(UsageFilesTest, MissingOrUnusableConfRaisesTheIoError) {
  try {
    ReadConfLine(state_, system_);
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), 2);
    EXPECT_STREQ(error.what(), "File not found");
  }
  // A failed open leaves the line as it was, here still empty.
  EXPECT_EQ(state_.ConfLine, "");

  // The name now exists but cannot be opened as a file, so the code changes from 2 to access
  // denied.
  std::filesystem::create_directory("conf.dat");
  EXPECT_EQ(IoCodeOf([&] { ReadConfLine(state_, system_); }), IoError::kAccessDenied);
}

// An empty file is no error at this stage; the empty line fails later, when the limit is
// converted.
TEST_F(UsageFilesTest, EmptyConfGivesAnEmptyLine) {
  WriteBytes("conf.dat", "");
  ReadConfLine(state_, system_);
  EXPECT_EQ(state_.ConfLine, "");
}

TEST_F(UsageFilesTest, TheLimitIsBytesSixToFifteen) {
  // The first five bytes may be anything, as the rows with xxxxx and 12345 show. In the third row
  // bytes 6 to 15 are 0000007200, exactly ten. Blanks before the digits are accepted, but blanks
  // after them inside the ten bytes are an error.
  static const std::array<std::pair<const char*, std::optional<std::int32_t>>, 12> kCases{{
      {"LIMIT7200", 7200},
      {"LIMIT     7200", 7200},
      {"xxxxx0000007200", 7200},
      {"12345$1C20", 7200},
      {"LIMIT+60", 60},
      {"LIMIT-1", -1},
      {"LIMIT7200 and a comment", std::nullopt},  // bytes 6 to 15 hold "7200 and a"
      {"LIMIT7200      comment", std::nullopt},    // a blank after the digits
      {"LIMIT12345678901", 1234567890},           // byte 16 on is not read
      {"LIMIT", std::nullopt},
      {"LIM", std::nullopt},
      {"", std::nullopt},
  }};
  for (const auto& [line, limit] : kCases) {
    SCOPED_TRACE(line);
    // No file is needed: DailyLimit works from ConfLine alone and converts it again at each call,
    // so a changed line takes effect at once.
    state_.ConfLine = line;
    if (limit) {
      EXPECT_EQ(DailyLimit(state_), *limit);
    } else {
      EXPECT_THROW(DailyLimit(state_), ConvertError);
    }
  }
}

TEST_F(UsageFilesTest, ABadLimitNamesTheCutText) {
  state_.ConfLine = "LIMIT7200 and a comment";
  try {
    DailyLimit(state_);
    FAIL() << "no error";
  } catch (const ConvertError& error) {
    // The message quotes the ten bytes that were cut, not the whole line.
    EXPECT_STREQ(error.what(), "'7200 and a' is not a valid integer value");
  }
}

TEST_F(UsageFilesTest, EnsureRecordExistsCreatesAnEmptyFileOnlyWhenMissing) {
  // True means that this call made the file. The second call finds one, returns false and leaves
  // its bytes alone.
  EXPECT_TRUE(EnsureRecordExists(system_));
  EXPECT_EQ(ReadBytes("record.txt"), "");
  WriteBytes("record.txt", "3/5/24*10\r\n");
  EXPECT_FALSE(EnsureRecordExists(system_));
  EXPECT_EQ(ReadBytes("record.txt"), "3/5/24*10\r\n");
}

TEST_F(UsageFilesTest, ADirectoryNamedRecordIsNotARecord) {
  std::filesystem::create_directory("record.txt");
  // That the name exists is not enough: a directory raises an error here instead of counting as a
  // record already present.
  EXPECT_EQ(IoCodeOf([&] { EnsureRecordExists(system_); }), IoError::kAccessDenied);
  EXPECT_EQ(IoCodeOf([&] { ReadRecordLine(state_, system_); }), IoError::kAccessDenied);
}

TEST_F(UsageFilesTest, ARecordAnotherCopyIsReadingCanStillBeRead) {
  WriteBytes("record.txt", "x\r\n");
  // Another copy of the program reading it at its start.
  testing::FakeSystem other;
  // Kept in a variable so that the file stays open during the read below; a discarded result would
  // close it at once.
  auto reading = other.OpenForReading("record.txt");  // shares reading
  EXPECT_NO_THROW(ReadRecordLine(state_, system_));
  EXPECT_EQ(state_.RecordLine, "x");
}

TEST_F(UsageFilesTest, RecognisesTodaysRecordByItsPrefix) {
  static const std::array<std::tuple<const char*, const char*, bool, const char*>, 7> kCases{{
      {"2024/3/5*3600", "2024/3/5", true, "2024/3/5"},
      {"2024/3/4*3600", "2024/3/5", false, "2024/3/4"},
      {"2024/1/12*50", "2024/1/1", true, "2024/1/1"},  // a prefix test
      {"2024/3/5", "2024/3/5", true, "2024/3/5"},
      {"2024/3", "2024/3/5", false, "2024/3"},
      {"", "2024/3/5", false, ""},
      {"2024/03/05*1", "2024/3/5", false, "2024/03/"},
  }};
  for (const auto& [line, today, todays, date] : kCases) {
    SCOPED_TRACE(line);
    state_.RecordLine = line;
    EXPECT_EQ(IsTodaysRecord(state_, today), todays);
    // The cut is stored whatever the answer, and it is not always a whole date: 2024/1/12*50
    // leaves 2024/1/1 here.
    EXPECT_EQ(state_.RecordDate, date);
  }
}

TEST_F(UsageFilesTest, CarriedSecondsAreTheTenBytesAfterTheFirstStar) {
  // In the second row the first star is byte 15, so the cut starts at byte 16 and takes 60*70,
  // which the second star makes unreadable. A cut number can still be valid: eleven digits lose
  // their last one and give 1234567890.
  static const std::array<std::tuple<const char*, const char*, std::optional<std::int32_t>>, 8> kCases{{
      {"2024/3/5*3600", "3600", 3600},
      {"2024/3/5 extra*60*70", "60*70", std::nullopt},
      {"2024/3/5*12345678901", "1234567890", 1234567890},
      {"2024/3/5*-2147483648", "-214748364", -214748364},  // eleven bytes cut to ten
      {"2024/3/5*", "", std::nullopt},
      {"2024/3/5*  42", "  42", 42},
      {"1234567890123", "1234567890", 1234567890},  // no star: the first ten bytes
      {"2024/3/5", "2024/3/5", std::nullopt},
  }};
  for (const auto& [line, text, seconds] : kCases) {
    SCOPED_TRACE(line);
    state_.RecordLine = line;
    if (seconds) {
      EXPECT_EQ(ReadCarriedSeconds(state_), *seconds);
    } else {
      EXPECT_THROW(ReadCarriedSeconds(state_), ConvertError);
    }
    // Checked after success and failure alike, because the text is stored before the conversion
    // can throw.
    EXPECT_EQ(state_.CarriedText, text);
  }
}

}  // namespace
}  // namespace daylimit
