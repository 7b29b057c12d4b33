// The Linux guard's own reach into the system: the shutdown tool run and
// waited for, against a stand-in, and conf.dat read on a thread of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "guard/engine/first_line_reader.h"
#include "guard/posix/power_off_posix.h"
#include "support/sandbox.h"
#include "usage/errors.h"

namespace daylimit {
namespace {

constexpr const char* kWarning = "今天的时间已经用完！请保存文件，一分钟后关机。";

class GuardPosixTest : public testing::SandboxTest {};

TEST_F(GuardPosixTest, TheWarnedRequestSchedulesAMinuteAndTheForcedOnePowersOffNow) {
  RequestPowerOffWithTool({kWarning, 60, false});
  RequestPowerOffWithTool({"", 0, true});
  EXPECT_EQ(ReadBytes("power-off-requests.txt"), std::string("-P|+1|") + kWarning + "\n-P|now\n");
}

TEST_F(GuardPosixTest, ARefusalCarriesWhatTheToolSaid) {
  WriteBytes("power-off-refusal.txt", "Failed to set wall message, ignoring: Access denied\nCall to PowerOff failed\n");
  try {
    RequestPowerOffWithTool({"", 0, true});
    FAIL() << "no error";
  } catch (const Error& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find("failed (exit code 1): Failed to set wall message, ignoring: Access denied Call to PowerOff "
                        "failed"),
              std::string::npos)
        << what;
  }
}

TEST_F(GuardPosixTest, AToolThatNeverAnswersIsGivenUpAfterTenSeconds) {
  WriteBytes("power-off-hang", "");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(RequestPowerOffWithTool({kWarning, 60, false}), Error);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::seconds(10));
  EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(GuardPosixTest, ReadsTheFirstLineOnAThreadAndGivesUpWaiting) {
  FirstLineReader read;
  WriteBytes("conf.dat", "LIMIT3600\r\nrest");
  EXPECT_EQ(read.ReadWithin("conf.dat", 5000), "LIMIT3600");
  try {
    read.ReadWithin("missing.dat", 5000);
    FAIL() << "no error";
  } catch (const IoError& error) {
    EXPECT_EQ(error.code(), IoError::kFileNotFound);
  }

  // A pipe with no writer: the open never returns until one comes.
  ASSERT_EQ(::mkfifo("stalled.dat", 0600), 0);
  EXPECT_EQ(read.ReadWithin("stalled.dat", 200), std::nullopt);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(read.ReadWithin("conf.dat", 200), std::nullopt);  // the first read still has not answered
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));  // and is not waited for
  const int writer = ::open("stalled.dat", O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "LIMIT60\n", 8), 8);
  ::close(writer);
  // Once it has answered, late, the next call reads afresh.
  std::optional<std::string> line;
  for (int tries = 0; tries < 50 && !line; ++tries) line = read.ReadWithin("conf.dat", 100);
  EXPECT_EQ(line, "LIMIT3600");
}

}  // namespace
}  // namespace daylimit
