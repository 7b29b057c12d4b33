// The Linux guard's own reach into the system: the shutdown tool run and
// waited for, against a stand-in, and conf.dat read on a thread of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <tuple>

#include "guard/engine/first_line_reader.h"
#include "guard/posix/account_directory_posix.h"
#include "guard/posix/guard_host_posix.h"
#include "guard/posix/power_off_posix.h"
#include "guard/posix/run_tool_posix.h"
#include "platform/native_system.h"
#include "support/sandbox.h"
#include "usage/errors.h"

namespace daylimit {
namespace {

constexpr const char* kWarning = "今天的时间已经用完！请保存文件，一分钟后关机。";

class GuardPosixTest : public testing::SandboxTest {};

// The accounts by the user database: root is uid 0, a name nobody has is
// none, and the names offered for a near match are people's, not root's or
// the system's.
TEST_F(GuardPosixTest, TheAccountsAreTheUserDatabasesByUid) {
  const AccountDirectory directory = PosixAccountDirectory();
  EXPECT_EQ(directory.find("root"), std::optional<std::string>("0"));
  EXPECT_EQ(directory.find("Root"), std::nullopt);
  EXPECT_EQ(directory.find("daylimit-nobody-has-this-name"), std::nullopt);
  const std::vector<std::string> names = directory.names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const char* system : {"root", "daemon", "bin", "nobody"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), system), names.end()) << system;
  }
  for (const std::string& name : names) EXPECT_EQ(directory.find(name).has_value(), true) << name;
}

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

// systemctl's is-active answers with its exit code alone: the code comes
// back as a value, its words on one line; a code other than 0 is a
// failure only where success was asked for.
TEST_F(GuardPosixTest, AToolsExitCodeAndWordsComeBackAndOnlyASignalIsAlwaysAFailure) {
  static constexpr std::array<std::tuple<const char*, int, const char*>, 3> kAnswers{{
      {"exit 0", 0, ""},
      {"echo inactive; exit 3", 3, "inactive"},
      {"printf 'Failed to enable unit:\\n no such unit\\n' >&2; exit 1", 1, "Failed to enable unit:  no such unit"},
  }};
  for (const auto& [script, code, said] : kAnswers) {
    SCOPED_TRACE(script);
    const ToolAnswer answer = RunTool("/bin/sh", {"-c", script});
    EXPECT_EQ(answer.exit_code, code);
    EXPECT_EQ(answer.said, said);
    if (code == 0) {
      EXPECT_NO_THROW(RunToolToSuccess("/bin/sh", {"-c", script}));
    } else {
      try {
        RunToolToSuccess("/bin/sh", {"-c", script});
        ADD_FAILURE() << "no error";
      } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "/bin/sh failed (exit code " + std::to_string(code) + "): " + said);
      }
    }
  }
  EXPECT_EQ(RunTool("/nonexistent/daylimit-no-tool", {}).exit_code, 127);
  EXPECT_THROW(RunTool("/bin/sh", {"-c", "kill -TERM $$"}), Error);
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

// A parent's grant, the computer's or an account's, ends the host's wait at
// once, so that it counts within a second; the guard's own saves beside it
// do not wake it.
TEST_F(GuardPosixTest, AGrantEndsAWaitAndTheGuardsOwnSavesDoNot) {
  sigset_t stop;
  ::sigemptyset(&stop);
  ::sigaddset(&stop, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &stop, nullptr), 0);
  ::mkdir("state", 0700);
  NativeSystem system;
  const std::unique_ptr<GuardHost> host = MakePosixGuardHost(system, "state", "rules.txt", stop);
  host->WaitForStop(1);  // the folder watched from here on
  struct Case {
    const char* name;
    bool wakes;
  };
  for (const Case& c : {Case{"grant.txt", true}, Case{"grant-anna.txt", true}, Case{"grant-J%C3%BCrgen.txt", true},
                        Case{"record-anna.txt", false}, Case{"status-anna.new", false}}) {
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::ofstream(std::string("state/") + c.name) << "x";
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(host->WaitForStop(2000)) << c.name;
    const auto waited = std::chrono::steady_clock::now() - began;
    writer.join();
    if (c.wakes) {
      EXPECT_LT(waited, std::chrono::milliseconds(1500)) << c.name;
    } else {
      EXPECT_GE(waited, std::chrono::milliseconds(1900)) << c.name;
    }
  }
}

}  // namespace
}  // namespace daylimit
