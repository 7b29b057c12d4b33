// The guard's Windows host under Wine: the zones from the system's list,
// the boot, a read and a published file that never answer, the state folder
// refused when something else stands where it belongs, and what the request
// does with the system's answers. The power-off request of this build is the
// recording one, which writes beside this exe what it was asked and answers
// as the files there tell it: nothing here reaches the system.
#include "guard/win32/guard_host_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "guard/files/account_paths.h"
#include "guard/cli/command_line.h"
#include "guard/cli/guard_options.h"
#include "guard/cli/guard_verbs.h"
#include "guard/cli/verb_caller.h"
#include "guard/win32/account_name_win32.h"
#include "guard/engine/guard.h"
#include "guard/engine/warning_schedule.h"
#include "guard/files/guard_status.h"
#include "guard/win32/account_lookup_win32.h"
#include "guard/win32/account_name_win32.h"
#include "guard/win32/boot_id_win32.h"
#include "guard/win32/power_off_request_win32.h"
#include "guard/win32/screen_off_win32.h"
#include "guard/win32/session_questions_win32.h"
#include "guard/win32/zone_win32.h"
#include "platform/native_system.h"
#include "support/sandbox.h"
#include "usage/errors.h"
#include "usage/usage_clock.h"

namespace daylimit::win32 {
namespace {

class HostTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    ::CloseHandle(stop_);
    SandboxTest::TearDown();
  }

  std::string State() const { return (folder_ / "guard").string(); }

  HANDLE stop_ = nullptr;
};

// Logs into lines, as the tests read them.
class RecordingHost : public GuardHostWin32 {
 public:
  using GuardHostWin32::GuardHostWin32;
  void Info(const std::string& line) override { lines += "info: " + line + "\n"; }
  void Failure(const std::string& line) override { lines += "failure: " + line + "\n"; }
  std::string lines;
};

TEST(ZoneWin32Test, RulesFromTheSystemsListOfZones) {
  struct Case {
    const char* name;
    std::int32_t bias;
    std::int32_t daylight_bias;
    ZoneSwitch daylight_date;
  };
  const std::array cases{
      Case{"Line Islands Standard Time", -840, -60, {}},
      Case{"Dateline Standard Time", 720, -60, {}},
      Case{"Eastern Standard Time", 300, -60, {3, 2, 0, 2, 0, 0}},
      Case{"AUS Eastern Standard Time", -600, -60, {10, 1, 0, 2, 0, 0}},
  };
  for (const auto& [name, bias, daylight_bias, daylight_date] : cases) {
    SCOPED_TRACE(name);
    const std::optional<ZoneRulesByYear> zone = RegistryZoneRules(name);
    ASSERT_TRUE(zone);
    const ZoneRules& rules = zone->standing;
    EXPECT_EQ(rules.bias_minutes, bias);
    EXPECT_EQ(rules.daylight_bias_minutes, daylight_bias);
    EXPECT_EQ(rules.daylight_date.month, daylight_date.month);
    EXPECT_EQ(rules.daylight_date.week, daylight_date.week);
    EXPECT_EQ(rules.daylight_date.hour, daylight_date.hour);
  }
  EXPECT_FALSE(RegistryZoneRules("No Such Standard Time"));
  EXPECT_FALSE(RegistryZoneRules(""));
}

TEST(ZoneWin32Test, EachYearsRulesFromTheZonesDynamicDstKey) {
  // Eastern Standard Time's daylight saving began in April until 2006 and
  // in March from 2007 on, as the key keeps it.
  const std::optional<ZoneRulesByYear> zone = RegistryZoneRules("Eastern Standard Time");
  ASSERT_TRUE(zone);
  ASSERT_FALSE(zone->years.empty()) << "the prefix's Eastern Standard Time has no Dynamic DST key";
  ASSERT_LE(zone->first_year, 2006);
  EXPECT_EQ(RulesOfYear(*zone, 2006).daylight_date.month, 4);
  EXPECT_EQ(RulesOfYear(*zone, 2006).standard_date.month, 10);
  EXPECT_EQ(RulesOfYear(*zone, 2007).daylight_date.month, 3);
  EXPECT_EQ(RulesOfYear(*zone, 2007).standard_date.month, 11);
  EXPECT_EQ(RulesOfYear(*zone, 2100).daylight_date.month, 3);
  // 2006-03-12 07:00 UTC: 02:00 in standard time, which 2007's rules would
  // have made 03:00.
  EXPECT_EQ(GuardTimeAt(*zone, 1142146800).seconds_into_day, 7200);

  // A zone without the key has its standing rules only.
  const std::optional<ZoneRulesByYear> china = RegistryZoneRules("China Standard Time");
  ASSERT_TRUE(china);
  EXPECT_EQ(RulesOfYear(*china, 2006).bias_minutes, -480);
}

DYNAMIC_TIME_ZONE_INFORMATION Zone() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  ::GetDynamicTimeZoneInformation(&zone);
  return zone;
}

TEST_F(HostTest, WithNoZoneStoredTheDayIsTheSystemsAndThatIsLogged) {
  ASSERT_FALSE(StoredZoneName()) << "the test prefix has a zone stored for the guard";
  RecordingHost host(State(), stop_, false);
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  const GuardTime now = host.LocalTime();
  host.LocalTime();
  EXPECT_EQ(host.lines, "failure: no time zone stored for the guard; its day follows the system's zone " +
                            Utf8FromWide(Zone().TimeZoneKeyName) + " as of this start, which a user may change\n");
  const int seconds = local.wHour * 3600 + local.wMinute * 60 + local.wSecond;
  if (seconds > 5 && seconds < 86395) {
    EXPECT_EQ(now.date.year, local.wYear);
    EXPECT_EQ(now.date.month, local.wMonth);
    EXPECT_EQ(now.date.day, local.wDay);
    EXPECT_EQ(now.date.weekday, local.wDayOfWeek);
    EXPECT_NEAR(now.seconds_into_day, seconds, 2);
  }
}

// The zone the installer stored, with daylight saving or, where the
// administrator switched it off, without: then no year of the zone has it.
TEST_F(HostTest, AZoneStoredWithDaylightSavingSwitchedOffHasNone) {
  struct Case {
    const char* what;
    DWORD off;
    int daylight_month;
    const char* line;
  };
  static constexpr Case kCases[] = {
      {"on", 0, 3, "info: the guard's day is in the time zone Eastern Standard Time\n"},
      {"off", 1, 0, "info: the guard's day is in the time zone Eastern Standard Time, without daylight saving\n"},
  };
  constexpr wchar_t kKey[] = L"SOFTWARE\\daylimit\\guard";
  constexpr wchar_t kZone[] = L"Eastern Standard Time";
  for (const auto& [what, off, daylight_month, line] : kCases) {
    SCOPED_TRACE(what);
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"TimeZoneKeyName", REG_SZ, kZone, sizeof kZone),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"DynamicDaylightTimeDisabled", REG_DWORD, &off, sizeof off),
              ERROR_SUCCESS);
    RecordingHost log(State(), stop_, false);
    const ZoneRulesByYear zone = GuardZoneRules(log);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\daylimit");
    EXPECT_EQ(log.lines, line);
    EXPECT_EQ(zone.standing.bias_minutes, 300);
    for (const int year : {2007, 2024, 2031}) {
      SCOPED_TRACE(year);
      EXPECT_EQ(RulesOfYear(zone, year).daylight_date.month, daylight_month);
      EXPECT_EQ(RulesOfYear(zone, year).standard_date.month, daylight_month ? 11 : 0);
    }
  }
}

// Modern Standby: the console display's spells off, as the service is told
// of them, are left out of the guard's clock; a repeated state changes
// nothing, and a spell under way counts up to now.
TEST(ScreenOffTest, TheDisplaysSpellsOffAreLeftOutOfTheClock) {
  struct Case {
    const char* what;
    std::vector<std::pair<bool, std::uint64_t>> display;  // on, at
    std::uint64_t now;
    std::uint64_t off;
  };
  const Case cases[] = {
      {"never off", {}, 1000, 0},
      {"one spell", {{false, 100}, {true, 400}}, 1000, 300},
      {"under way", {{false, 100}}, 1000, 900},
      {"off twice, on twice", {{false, 100}, {false, 200}, {true, 400}, {true, 500}}, 1000, 300},
      {"two spells", {{false, 100}, {true, 400}, {false, 600}, {true, 700}, {false, 900}}, 1000, 500},
  };
  for (const auto& [what, display, now, off] : cases) {
    SCOPED_TRACE(what);
    ScreenOffTime screen;
    for (const auto& [on, at] : display) screen.Display(on, at);
    EXPECT_EQ(screen.OffUntil(now), off);
  }

  // The guard's uptime is the unbiased clock less that.
  ScreenOffTime screen;
  const std::uint64_t start = UnbiasedMilliseconds();
  screen.Display(false, start - 5000);
  GuardSystemWin32 counted(&screen);
  NativeSystem plain;
  const std::uint32_t full = plain.UptimeMilliseconds();
  const std::uint32_t less = counted.UptimeMilliseconds();
  EXPECT_GE(full - less, 5000u - 50u);
  EXPECT_LE(full - less, 5000u + 50u + static_cast<std::uint32_t>(UnbiasedMilliseconds() - start));
  screen.Display(true, UnbiasedMilliseconds());
  // Without one, the plain clock.
  const std::uint32_t unchanged = GuardSystemWin32(nullptr).UptimeMilliseconds();
  EXPECT_LE(plain.UptimeMilliseconds() - unchanged, 50u);
}

TEST_F(HostTest, TheBootIdIsTheBootsStartAndStaysTheSame) {
  RecordingHost host(State(), stop_, false);
  const std::string boot = host.BootId();
  ASSERT_FALSE(boot.empty());
  EXPECT_EQ(boot.find_first_not_of("0123456789"), std::string::npos) << boot;
  ::Sleep(1100);
  EXPECT_EQ(host.BootId(), boot);
  // NOTE: under Wine the boot is the Wine server's start, and the tick
  // count the Linux host's uptime, so the two need not agree.
  EXPECT_LE(std::stoll(boot), UtcSecondsNow() + 11'644'473'600);
}

TEST(BootIdTest, AStepOfTheClockLeavesTheBootsIdAsItWas) {
  constexpr std::int64_t kSecond = 10'000'000;
  constexpr std::int64_t kBoot = 13'400'000'000 * kSecond + 1234567;  // 2025, as the clock read it at the boot
  struct Case {
    const char* what;
    std::int64_t boot_time;
    std::int64_t bias;
    bool same_boot;
  };
  const std::array cases{
      Case{"no step", kBoot, 0, true},
      Case{"the clock set an hour on", kBoot + 3600 * kSecond, 3600 * kSecond, true},
      Case{"the clock set a day back", kBoot - 86400 * kSecond, -86400 * kSecond, true},
      Case{"a step back and one on", kBoot + 7 * kSecond, 7 * kSecond, true},
      Case{"a boot ten minutes later", kBoot + 600 * kSecond, 0, false},
  };
  const std::string boot = BootIdOf(kBoot, 0);
  EXPECT_EQ(boot, "13400000000");
  for (const auto& [what, boot_time, bias, same_boot] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(BootIdOf(boot_time, static_cast<std::uint64_t>(bias)) == boot, same_boot);
  }
}

TEST_F(HostTest, AReadThatNeverAnswersHoldsNothingUpAndIsNotRepeated) {
  WriteBytes("conf.dat", "LIMIT60\r\n");
  const std::string conf = (folder_ / "conf.dat").string();
  // A pipe that nobody writes: a read of it waits as one held by an
  // opportunistic lock would.
  const std::wstring pipe_name = L"\\\\.\\pipe\\daylimit-guard-test-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE pipe = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                                         1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  OVERLAPPED listening{};
  listening.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Waits for the reader, then gives it a line.
  const auto listen = [&] { ::ConnectNamedPipe(pipe, &listening); };
  const auto answer = [&](const char* line) {
    DWORD done = 0;
    ASSERT_TRUE(::GetOverlappedResult(pipe, &listening, &done, TRUE));
    OVERLAPPED writing{};
    writing.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!::WriteFile(pipe, line, static_cast<DWORD>(std::strlen(line)), nullptr, &writing)) {
      ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    ASSERT_TRUE(::GetOverlappedResult(pipe, &writing, &done, TRUE));
    ::CloseHandle(writing.hEvent);
    ::FlushFileBuffers(pipe);
    ::Sleep(300);
    ::DisconnectNamedPipe(pipe);
  };
  listen();
  const std::string stalled(pipe_name.begin(), pipe_name.end());
  {
    RecordingHost host(State(), stop_, false);
    EXPECT_EQ(host.ReadFirstLineWithin(conf, 5000), "LIMIT60");
    EXPECT_THROW(
        {
          try {
            host.ReadFirstLineWithin((folder_ / "missing.dat").string(), 5000);
          } catch (const IoError& error) {
            EXPECT_EQ(error.code(), IoError::kFileNotFound);
            throw;
          }
        },
        IoError);

    const ULONGLONG started = ::GetTickCount64();
    EXPECT_FALSE(host.ReadFirstLineWithin(stalled, 300));
    EXPECT_GE(::GetTickCount64() - started, 250u);
    const ULONGLONG again = ::GetTickCount64();
    EXPECT_FALSE(host.ReadFirstLineWithin(conf, 5000)) << "a second read started beside the stalled one";
    EXPECT_LT(::GetTickCount64() - again, 100u);

    // The stalled read answers: the next call reads afresh.
    answer("late\r\n");
    EXPECT_EQ(host.ReadFirstLineWithin(conf, 5000), "LIMIT60");

    // A whole file's read that stalls (an account's status a user holds)
    // holds up its own file's reads only: the rules are read beside it.
    listen();
    EXPECT_FALSE(host.ReadWholeWithin(stalled, 300));
    EXPECT_EQ(host.ReadWholeWithin(conf, 5000), "LIMIT60\r\n");
    const ULONGLONG whole_again = ::GetTickCount64();
    EXPECT_FALSE(host.ReadWholeWithin(stalled, 5000)) << "the stalled read was repeated";
    EXPECT_LT(::GetTickCount64() - whole_again, 100u);
    answer("late\r\n");

    // A read left stalled when the host goes.
    listen();
    EXPECT_FALSE(host.ReadFirstLineWithin(stalled, 100));
  }
  // It answers after the host is gone, into memory that is still its own.
  answer("gone\r\n");
  ::CloseHandle(listening.hEvent);
  ::CloseHandle(pipe);
}

TEST_F(HostTest, TheStateFolderIsMadeAndKeptWithItsRecord) {
  RecordingHost host(State(), stop_, false);
  host.MakeStateFolder();
  ASSERT_TRUE(std::filesystem::is_directory(State()));
  WriteBytes("guard/record.txt", "2025-01-01*60\r\n");
  host.MakeStateFolder();
  EXPECT_EQ(ReadBytes("guard/record.txt"), "2025-01-01*60\r\n");
  EXPECT_EQ(host.lines.find("refused"), std::string::npos) << host.lines;
}

// What stands where the state folder belongs is set aside and a folder of
// the guard's made there.
class SetAsideTest : public HostTest {
 protected:
  void ExpectSetAside() {
    RecordingHost host(State(), stop_, false);
    host.MakeStateFolder();
    EXPECT_TRUE(std::filesystem::is_directory(State()));
    EXPECT_FALSE(std::filesystem::is_symlink(State()));
    EXPECT_TRUE(Exists("guard.refused-1"));
    EXPECT_NE(host.lines.find("failure: the state folder " + State()), std::string::npos) << host.lines;
  }
};

TEST_F(SetAsideTest, AFileWhereTheStateFolderBelongsIsSetAside) {
  WriteBytes("guard", "not a folder");
  ExpectSetAside();
}

// Run as a CTest test of its own, so that its skip under Wine is counted.
TEST_F(SetAsideTest, AReparsePointWhereTheStateFolderBelongsIsSetAside) {
  // A link leading to a folder of the child's.
  std::filesystem::create_directory(folder_ / "elsewhere");
  const bool made = ::CreateSymbolicLinkW(std::filesystem::path(State()).c_str(),
                                          (folder_ / "elsewhere").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  const DWORD attributes = ::GetFileAttributesW(std::filesystem::path(State()).c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // NOTE: Wine 8 says it made the link and makes nothing; a real
    // Windows makes it.
    GTEST_SKIP() << "this system makes no directory link (Wine 8 makes none): the case needs a real Windows";
  }
  ExpectSetAside();
}

// The recording request's files beside this exe.
std::filesystem::path BesideTests(const char* name) {
  wchar_t exe[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return std::filesystem::path(exe).parent_path() / name;
}

class RequestTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Clear();
  }
  void TearDown() override {
    Clear();
    HostTest::TearDown();
  }
  static void Clear() {
    for (const char* name : {"power-off-requests.txt", "power-off-requests.txt.ticks", "power-off-refusal.txt",
                             "power-off-refusal-once.txt"}) {
      std::filesystem::remove(BesideTests(name));
    }
  }
  static void Refuse(const char* name, const char* code) {
    if (code) std::ofstream(BesideTests(name), std::ios::binary) << code << "\r\n";
  }
  static std::string Requests() {
    std::ifstream file(BesideTests("power-off-requests.txt"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
};

constexpr char kWarned[] = "grace=60 forced=0 warning=w\n";
constexpr char kForced[] = "grace=0 forced=1 warning=\n";

TEST_F(RequestTest, WhateverShutdownIsPendingIsAbortedBeforeTheForcedRequestAndWhenItHoldsOneBack) {
  struct Case {
    const char* what;
    bool forced;
    const char* refuse_once;  // the code of the next answer only
    const char* refuse;       // the code of every answer after it
    std::string asked;
    const char* error;  // the text thrown, or none
    bool held;          // thrown as PowerOffHeld
  };
  const std::string warned(kWarned), forced(kForced);
  const std::array cases{
      Case{"warned, accepted", false, nullptr, nullptr, warned, nullptr, false},
      Case{"forced, accepted", true, nullptr, nullptr, "abort\n" + forced, nullptr, false},
      Case{"warned, while a user's shutdown is scheduled", false, "1190", nullptr, warned + "abort\n" + warned,
           nullptr, false},
      Case{"forced, scheduled again between the abort and the request", true, "1190", nullptr,
           "abort\n" + forced + "abort\n" + forced, nullptr, false},
      Case{"warned, a user's shutdown held open", false, nullptr, "1115", warned, "error 1115", true},
      Case{"forced, a user's shutdown held open", true, nullptr, "1115", "abort\n" + forced + forced, "error 1115",
           true},
      Case{"forced, held open until the log-off", true, "1115", nullptr, "abort\n" + forced + forced, nullptr,
           false},
      Case{"warned, refused", false, nullptr, "5", warned, "error 5", false},
      Case{"warned, scheduled again at every abort", false, nullptr, "1190", warned + "abort\n" + warned,
           "error 1190", true},
      Case{"forced, scheduled again at every abort", true, nullptr, "1190",
           "abort\n" + forced + "abort\n" + forced + forced, "error 1190", true},
  };
  for (const auto& [what, is_forced, refuse_once, refuse, asked, error, held] : cases) {
    SCOPED_TRACE(what);
    Clear();
    Refuse("power-off-refusal-once.txt", refuse_once);
    Refuse("power-off-refusal.txt", refuse);
    RecordingHost host(State(), stop_, false);
    const PowerOffRequest request{is_forced ? "" : "w", is_forced ? 0u : 60u, is_forced};
    if (error) {
      try {
        host.RequestPowerOff(request);
        ADD_FAILURE() << "accepted";
      } catch (const PowerOffHeld& refused) {
        EXPECT_TRUE(held) << refused.what();
        EXPECT_NE(std::string(refused.what()).find(error), std::string::npos) << refused.what();
      } catch (const Error& refused) {
        EXPECT_FALSE(held) << refused.what();
        EXPECT_NE(std::string(refused.what()).find(error), std::string::npos) << refused.what();
        EXPECT_EQ(std::string(refused.what()).find("could not be aborted"), std::string::npos) << refused.what();
      }
    } else {
      EXPECT_NO_THROW(host.RequestPowerOff(request));
    }
    EXPECT_EQ(Requests(), asked);
  }
}

// Beside each line the recording build writes when it wrote it, on the
// guard's clock and in UTC, which the end-to-end tests bound the requests by.
TEST_F(RequestTest, EachRecordedRequestHasItsMoment) {
  RecordingHost host(State(), stop_, false);
  const ULONGLONG before = ::GetTickCount64();
  const std::time_t utc_before = std::time(nullptr);
  host.RequestPowerOff({"w", 60u, false});
  host.RequestPowerOff({"", 0u, true});
  const ULONGLONG after = ::GetTickCount64();
  const std::time_t utc_after = std::time(nullptr);
  std::ifstream ticks(BesideTests("power-off-requests.txt.ticks"), std::ios::binary);
  int lines = 0;
  for (unsigned long long tick = 0, utc_ms = 0; ticks >> tick >> utc_ms; ++lines) {
    SCOPED_TRACE(lines);
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
    EXPECT_GE(static_cast<std::time_t>(utc_ms / 1000), utc_before);
    EXPECT_LE(static_cast<std::time_t>(utc_ms / 1000), utc_after);
  }
  EXPECT_EQ(lines, 3);  // the warned request, the abort and the forced one
  EXPECT_EQ(Requests(), std::string(kWarned) + "abort\n" + kForced);
}

// An account's sessions from the tests' build's table beside this exe.
class AccountSessionsTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    ClearSessions();
  }
  void TearDown() override {
    ClearSessions();
    RequestTest::TearDown();
  }
  static void ClearSessions() {
    for (const char* name : {"sessions.txt", "session-logoffs.txt", "session-logoffs.txt.ticks", "session-messages.txt",
                             "session-messages.txt.ticks", "logoff-refusal.txt", "administrators.txt",
                             "sessions-refusal.txt", "console-user.txt", "processes.txt", "process-ends.txt",
                             "process-ends.txt.ticks", "session-answers.txt"}) {
      std::filesystem::remove(BesideTests(name));
    }
  }
  static void Write(const char* name, const std::string& bytes) {
    std::ofstream(BesideTests(name), std::ios::binary) << bytes;
  }
  static std::string Read(const char* name) {
    std::ifstream file(BesideTests(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The writers' delay: a wake before it is not the write's.
  static constexpr ULONGLONG kWriteAfterMilliseconds = 500;
  static DWORD WINAPI WriteGrantLater(void* folder) {
    ::Sleep(kWriteAfterMilliseconds);
    std::ofstream(*static_cast<std::string*>(folder) + "\\grant-anna.txt", std::ios::binary) << "x";
    return 0;
  }
  static DWORD WINAPI WriteTableLater(void*) {
    ::Sleep(kWriteAfterMilliseconds);
    Write("sessions.txt", "7 child 1 0\r\n");
    return 0;
  }
};

constexpr char kTable[] = "1 parent 1 0\r\n2 \u00c4nna 1 0\r\n3 \u00e4nna 0 0\r\n4 \u00c4nnas 1 0\r\n5 anna 1 1\r\n";

TEST_F(AccountSessionsTest, AnAccountsSessionsAreThoseOfItsNameInAnyCaseAndOnlyTheActiveAreTold) {
  Write("sessions.txt", kTable);
  RecordingHost host(State(), stop_, false);
  ASSERT_EQ(host.Sessions().size(), 5u);
  EXPECT_EQ(host.Sessions()[4], (UserSession{"5", "anna", true, true, true}));

  GuardNotice notice;
  notice.kind = kNoticeEnd;
  host.NotifyAccount("\u00e4NNA", notice, "t");
  EXPECT_EQ(Read("session-messages.txt"), "session=2 seconds=60 title=\u6bcf\u65e5\u9650\u65f6 text=t\n");

  // Told no end (the end's grace is another test's): every session of the
  // account is logged off.
  RecordingHost ending(State(), stop_, false);
  ending.EndSessions("\u00e4NNA");
  EXPECT_EQ(Read("session-logoffs.txt"), "logoff 2 \u00c4nna\nlogoff 3 \u00e4nna\n");
  EXPECT_EQ(Read("sessions.txt"), "1 parent 1 0\n4 \u00c4nnas 1 0\n5 anna 1 1\n");
  ending.EndSessions("nobody");
  EXPECT_EQ(Read("session-logoffs.txt"), "logoff 2 \u00c4nna\nlogoff 3 \u00e4nna\n");

  // The guard counts by the key: one account however the rules spell it.
  EXPECT_EQ(host.AccountKey("\u00e4NNA"), host.AccountKey("\u00c4nna"));
  EXPECT_NE(host.AccountKey("\u00c4nna"), host.AccountKey("\u00c4nnas"));
}

// The user this test runs as, and this computer's name.
std::string UserName() {
  wchar_t name[257];
  DWORD size = sizeof name / sizeof name[0];
  return ::GetUserNameW(name, &size) && size > 0 ? Utf8FromWide(std::wstring_view(name, size - 1)) : std::string();
}
std::string AccountNameKeyLower(const std::string& name) {
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}
std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name / sizeof name[0];
  return ::GetComputerNameW(name, &size) ? Utf8FromWide(std::wstring_view(name, size)) : std::string();
}

// Every spelling of an account is the one SID LookupAccountNameW gives: in
// another case, with the computer's name before it. A name nobody has, or a
// group's, is no account; and the sessions of a name are matched by SID.
TEST_F(AccountSessionsTest, AnAccountIsItsSidHoweverItsNameIsSpelt) {
  const std::string user = UserName();
  ASSERT_FALSE(user.empty());
  const std::optional<std::string> sid = AccountSidOf(user);
  if (!sid) GTEST_SKIP() << "this Wine finds no SID for its own user " << user;
  EXPECT_EQ(sid->rfind("S-1-5-", 0), 0u) << *sid;
  struct Spelling {
    const char* name;
    std::string text;
  };
  const Spelling kSpellings[] = {
      {"as it is", user},
      {"with the computer's name", ComputerName() + "\\" + user},
      {"with the computer's name in lower case", AccountNameKeyLower(ComputerName()) + "\\" + user},
  };
  RecordingHost host(State(), stop_, false);
  for (const auto& [name, text] : kSpellings) {
    SCOPED_TRACE(name);
    EXPECT_EQ(AccountSidOf(text), sid) << text;
    EXPECT_EQ(host.FindAccount(text), sid) << text;
    EXPECT_EQ(host.AccountKey(text), *sid) << text;
  }
  EXPECT_EQ(AccountSidOf("daylimit-nobody-has-this-name"), std::nullopt);
  EXPECT_EQ(AccountSidOf("Administrators"), std::nullopt) << "a group limits nobody";
  // A name the system does not know still matches its own spellings.
  EXPECT_EQ(host.AccountKey("\u00e4nna-nobody"), host.AccountKey("\u00c4NNA-NOBODY"));

  // The session carries the bare name, the rules the computer's too.
  Write("sessions.txt", "1 parent 1 0\r\n7 " + user + " 1 0\r\n");
  host.EndSessions(ComputerName() + "\\" + user);
  EXPECT_EQ(Read("session-logoffs.txt"), "logoff 7 " + user + "\n");

  const std::vector<std::string> names = host.AccountNames();
  if (names.empty()) GTEST_SKIP() << "this Wine lists no accounts (NetUserEnum)";
  EXPECT_NE(std::find_if(names.begin(), names.end(),
                         [&](const std::string& name) { return AccountSidOf(name) == sid; }),
            names.end());
}

// Windows compares a user's name in any case.
TEST_F(AccountSessionsTest, AnAccountsNameInAnotherCaseIsItsSid) {
  const std::string user = UserName();
  const std::optional<std::string> sid = AccountSidOf(user);
  if (!sid) GTEST_SKIP() << "this Wine finds no SID for its own user " << user;
  // NOTE: Wine's LookupAccountNameW compares the user's own name case by case.
  if (!AccountSidOf(AccountNameKey(user))) GTEST_SKIP() << "this Wine finds " << user << " only as it is spelt";
  EXPECT_EQ(AccountSidOf(AccountNameKey(user)), sid);
}

TEST_F(AccountSessionsTest, ARefusedLogOffIsThrownWithTheSystemsTextOnceEverySessionWasAsked) {
  Write("sessions.txt", kTable);
  Write("logoff-refusal.txt", "5\r\n");
  RecordingHost host(State(), stop_, false);
  try {
    host.EndSessions("\u00c4NNA");
    ADD_FAILURE() << "no failure";
  } catch (const Error& refused) {
    EXPECT_EQ(std::string(refused.what()).rfind("session 2: ", 0), 0u) << refused.what();
    EXPECT_NE(std::string(refused.what()).find("(error 5)"), std::string::npos) << refused.what();
  }
  EXPECT_EQ(Read("session-logoffs.txt"), "logoff 2 \u00c4nna\nlogoff 3 \u00e4nna\n");
  EXPECT_EQ(Read("sessions.txt"), kTable);
}

// A shutdown a user holds open: the forced request logs off the standard
// users' sessions, each once per request, and asks again; an
// administrator's session stays. The warned request logs no one off.
TEST_F(AccountSessionsTest, AForcedRequestHeldBackLogsTheStandardUsersOff) {
  struct Case {
    const char* what;
    bool forced;
    const char* logoffs;
  };
  static constexpr Case kCases[] = {
      {"warned", false, ""},
      {"forced", true, "logoff 2 child\nlogoff 3 guest\n"},
  };
  for (const auto& [what, forced, logoffs] : kCases) {
    SCOPED_TRACE(what);
    ClearSessions();
    Write("sessions.txt", "1 parent 1 0\r\n2 child 1 0\r\n3 guest 0 0\r\n");
    Write("administrators.txt", "parent\r\n");
    Refuse("power-off-refusal.txt", "1115");
    RecordingHost host(State(), stop_, false);
    EXPECT_THROW(host.RequestPowerOff({forced ? "" : "w", forced ? 0u : 60u, forced}), PowerOffHeld);
    EXPECT_EQ(Read("session-logoffs.txt"), logoffs);
    if (forced) {
      EXPECT_EQ(Read("sessions.txt"), "1 parent 1 0\n");
      EXPECT_NE(host.lines.find("info: another shutdown holds the power-off: session 2 of child is logged off"),
                std::string::npos)
          << host.lines;
    }
  }
}

// At an account's end a session switched away is not told (it cannot show
// it) and not logged off; the first look once it is active again tells it,
// once, and its grace starts then. A log-in refused is due at once.
TEST_F(AccountSessionsTest, ASessionAwayAtItsEndIsToldWhenActiveAgainAndKeptForItsGrace) {
  Write("sessions.txt", "1 parent 1 0\r\n2 child 1 0\r\n3 child 0 0\r\n");
  RecordingHost host(State(), stop_, false);
  GuardNotice end;
  end.kind = kNoticeEnd;
  host.NotifyAccount("child", end, "save");
  EXPECT_EQ(Read("session-messages.txt"), "session=2 seconds=60 title=\u6bcf\u65e5\u9650\u65f6 text=save\n");
  host.EndSessions("child");
  EXPECT_EQ(Read("session-logoffs.txt"), "");  // session 2's grace has not passed

  Write("sessions.txt", "1 parent 0 0\r\n2 child 0 0\r\n3 child 1 0\r\n");
  host.Sessions();
  host.Sessions();
  EXPECT_EQ(Read("session-messages.txt"), "session=2 seconds=60 title=\u6bcf\u65e5\u9650\u65f6 text=save\n"
                                          "session=3 seconds=60 title=\u6bcf\u65e5\u9650\u65f6 text=save\n");
  EXPECT_NE(host.lines.find("info: session 3 of child is active again: told its end, logged off in 60 s"),
            std::string::npos)
      << host.lines;
  host.EndSessions("child");
  EXPECT_EQ(Read("session-logoffs.txt"), "");

  // A log-in that comes while the time is spent is not told the end but
  // why (the guard's refused notice), and ended at the next call.
  Write("sessions.txt", "1 parent 0 0\r\n2 child 0 0\r\n3 child 0 0\r\n4 child 1 0\r\n");
  host.Sessions();
  EXPECT_EQ(Read("session-messages.txt").find("session=4"), std::string::npos);
  GuardNotice refused;
  refused.kind = kNoticeRefused;
  host.NotifyAccount("child", refused, "no");
  host.EndSessions("child");
  EXPECT_EQ(Read("session-logoffs.txt"), "logoff 4 child\n");

  // Called off: nothing of that end is owed any more.
  host.EndCalledOff("child");
  Write("sessions.txt", "1 parent 0 0\r\n5 child 1 0\r\n");
  host.Sessions();
  EXPECT_EQ(Read("session-messages.txt").find("session=5"), std::string::npos);
}

// Sessions that cannot be read (Safe Mode, any failure): the console's user
// counts as in use, logged once for as long as it lasts; none while the
// console has no user.
TEST_F(AccountSessionsTest, SessionsThatCannotBeReadAreTheConsolesUser) {
  struct Case {
    const char* what;
    const char* console;
    std::vector<UserSession> sessions;
  };
  const std::array cases{
      Case{"a user at the console", "1 Child\r\n", {UserSession{"1", "Child", true, true, false}}},
      Case{"none", nullptr, {}},
  };
  for (const auto& [what, console, sessions] : cases) {
    SCOPED_TRACE(what);
    ClearSessions();
    Write("sessions.txt", "2 parent 1 0\r\n");
    Write("sessions-refusal.txt", "1722\r\n");
    if (console) Write("console-user.txt", console);
    RecordingHost host(State(), stop_, false);
    EXPECT_EQ(host.Sessions(), sessions);
    EXPECT_EQ(host.Sessions(), sessions);
    EXPECT_EQ(host.lines.find("failure: the users' sessions cannot be read: "), 0u) << host.lines;
    EXPECT_NE(host.lines.find("(error 1722)"), std::string::npos) << host.lines;
    EXPECT_EQ(host.lines.find('\n'), host.lines.size() - 1) << host.lines;

    std::filesystem::remove(BesideTests("sessions-refusal.txt"));
    EXPECT_EQ(host.Sessions(), (std::vector<UserSession>{{"2", "parent", true, true, false}}));
    EXPECT_NE(host.lines.find("info: the users' sessions can be read again"), std::string::npos) << host.lines;
  }
}

// What of an account runs outside its sessions (a scheduled task in
// session 0, a program in another's session) keeps it there, and ends at its
// end; what runs in its own sessions goes with their log-off, and others'
// processes stay.
TEST_F(AccountSessionsTest, TheAccountsProcessesOutsideItsSessionsEndWithThem) {
  Write("sessions.txt", "1 parent 1 0\r\n2 child 1 0\r\n");
  Write("processes.txt", "100 child 0\r\n101 child 2\r\n102 parent 0\r\n103 child 1\r\n104 parent 1\r\n");
  RecordingHost host(State(), stop_, false);
  // Each account with such a process has an entry that stands for them:
  // never its use, but there to be ended.
  UserSession child{"processes-child", "child", false, false, false};
  child.outside = true;
  UserSession parent{"processes-parent", "parent", false, false, false};
  parent.outside = true;
  EXPECT_EQ(host.Sessions(), (std::vector<UserSession>{{"1", "parent", true, true, false},
                                                       {"2", "child", true, true, false}, child, parent}));
  host.EndSessions("child");
  EXPECT_EQ(Read("session-logoffs.txt"), "logoff 2 child\n");
  EXPECT_EQ(Read("process-ends.txt"), "end 100 child\nend 103 child\n");
  EXPECT_EQ(Read("processes.txt"), "101 child 2\n102 parent 0\n104 parent 1\n");
  EXPECT_NE(host.lines.find("info: account child: 2 of its programs outside its sessions ended"), std::string::npos)
      << host.lines;
}

// What the questions' threads were asked, read by the test's thread.
class Asked : public GuardLog {
 public:
  void Info(const std::string&) override {}
  void Failure(const std::string& line) override { Add("failure: " + line); }
  std::string Yes(const std::string& account) {
    Add(account);
    return "asked for " + account;
  }
  std::vector<std::string> Accounts() {
    ::AcquireSRWLockExclusive(&lock_);
    std::vector<std::string> copy = accounts_;
    ::ReleaseSRWLockExclusive(&lock_);
    return copy;
  }

 private:
  void Add(const std::string& line) {
    ::AcquireSRWLockExclusive(&lock_);
    accounts_.push_back(line);
    ::ReleaseSRWLockExclusive(&lock_);
  }
  SRWLOCK lock_ = SRWLOCK_INIT;
  std::vector<std::string> accounts_;
};

// The lines in any order: each box writes its own from its own thread.
std::vector<std::string> Sorted(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Polls until done or the box would have closed by itself.
bool Within(std::uint32_t box_seconds, const std::function<bool()>& done) {
  const ULONGLONG until = ::GetTickCount64() + ULONGLONG{box_seconds} * 1000;
  while (!done()) {
    if (::GetTickCount64() >= until) return false;
    ::Sleep(20);
  }
  return true;
}

const std::string kTitle = "\u6bcf\u65e5\u9650\u65f6";
const std::string kQuestion = std::string(" ask=") + kAskQuestion;

// A log-on the service's control handler notes is told on the guard's
// thread, at its next wait, from the status last published: the minutes
// left when fewer than 15 are, to that session alone, once.
TEST_F(AccountSessionsTest, ALogOnNotedByTheHandlerIsToldAtTheNextWait) {
  struct Case {
    const char* what;
    std::int64_t left;
    bool questions;
    const char* told;
  };
  static constexpr Case kCases[] = {
      {"ten minutes left", 600, false, "session=5 seconds=120 title="},
      {"an hour left", 3600, false, nullptr},
      // A warning as the loop's are, with their question.
      {"ten minutes left, asking", 600, true, "session=5 seconds=120 title="},
  };
  for (const auto& [what, left, asks, told] : kCases) {
    SCOPED_TRACE(what);
    ClearSessions();
    LastPublished published;
    LogOnNotices log_ons;
    RecordingHost host(State(), stop_, false, &published);
    Asked asked;
    SessionQuestions questions([&](const std::string& account) { return asked.Yes(account); }, asked);
    if (asks) host.AskWith(&questions);
    host.MakeStateFolder();
    host.AnswerLogOns(log_ons, State() + "\\guard-status.txt");
    GuardStatus status;
    status.date = {2024, 3, 5, 2};
    status.total = 60;
    status.left = left;
    status.running = true;
    status.updated = UtcSecondsNow();
    host.Publish(State() + "\\guard-status.txt", FormatGuardStatus(status));
    log_ons.Add(5);
    EXPECT_EQ(Read("session-messages.txt"), "");  // noted only
    host.WaitForStop(0);
    host.WaitForStop(0);
    // A box writes its line from its own thread.
    if (asks) EXPECT_TRUE(Within(120, [&] { return !Read("session-messages.txt").empty(); }));
    const std::string messages = Read("session-messages.txt");
    if (told) {
      EXPECT_EQ(messages.rfind(told, 0), 0u) << messages;
      EXPECT_EQ(messages.find('\n'), messages.size() - 1) << messages;
      EXPECT_EQ(messages.find(kQuestion) != std::string::npos, asks) << messages;
    } else {
      EXPECT_EQ(messages, "");
    }
    Write("session-answers.txt", "5 no\r\n");
    EXPECT_TRUE(Within(120, [&] { return questions.Idle(); }));
  }
}

// A warning asks in each active session with a user, on threads of their
// own: Notify returns with the boxes open. A box still open takes the next
// warning without the question. A Yes asks for whoever is logged on in the
// session when it answers; a No asks nothing.
TEST_F(AccountSessionsTest, TheWarningAsksInEverySessionAndAYesAsksForWhoeverAnswered) {
  RecordingHost host(State(), stop_, false);
  Asked asked;
  SessionQuestions questions([&](const std::string& account) { return asked.Yes(account); }, asked);
  host.AskWith(&questions);
  GuardNotice notice;
  notice.minutes = 5;
  // No session with a user: every session is told, and nothing asked.
  host.Notify(notice, "w0");
  EXPECT_EQ(Read("session-messages.txt"), "seconds=120 title=" + kTitle + " text=w0\n");
  ClearSessions();

  Write("sessions.txt", "1 parent 1 0\r\n2 child 1 0\r\n3 guest 0 0\r\n");
  host.Notify(notice, "w");
  const std::vector<std::string> boxes = {"session=1 seconds=120 title=" + kTitle + " text=w" + kQuestion,
                                          "session=2 seconds=120 title=" + kTitle + " text=w" + kQuestion};
  ASSERT_TRUE(Within(120, [&] { return Sorted(Read("session-messages.txt")) == boxes; }))
      << Read("session-messages.txt");
  host.Notify(notice, "w2");
  std::vector<std::string> told = boxes;
  told.push_back("session=1 seconds=120 title=" + kTitle + " text=w2");
  told.push_back("session=2 seconds=120 title=" + kTitle + " text=w2");
  std::sort(told.begin(), told.end());
  EXPECT_EQ(Sorted(Read("session-messages.txt")), told);
  EXPECT_EQ(asked.Accounts(), std::vector<std::string>{});

  // Another user in session 2 by the time it answers.
  Write("sessions.txt", "1 parent 1 0\r\n2 other 1 0\r\n");
  Write("session-answers.txt", "1 no\r\n2 yes\r\n");
  const std::string answer = "session=2 seconds=" + std::to_string(kAskAnswerSeconds) + " title=" + kTitle +
                             " text=asked for other";
  ASSERT_TRUE(Within(120, [&] { return Read("session-messages.txt").find(answer) != std::string::npos; }))
      << Read("session-messages.txt");
  // Both boxes done: session 1's No asked nothing.
  ASSERT_TRUE(Within(120, [&] { return questions.Idle(); }));
  EXPECT_EQ(asked.Accounts(), std::vector<std::string>{"other"});
}

// An account's warnings before its end and its end ask; a log-in refused,
// and the parent's answers, only tell.
TEST_F(AccountSessionsTest, AnAccountsWarningAndItsEndAskAndTheOtherNoticesOnlyTell) {
  static constexpr struct {
    const char* kind;
    bool asks;
  } kCases[] = {{"", true}, {kNoticeEnd, true}, {kNoticeRefused, false}, {kNoticeYes, false}, {kNoticeNo, false}};
  for (const auto& [kind, asks] : kCases) {
    SCOPED_TRACE(kind);
    ClearSessions();
    Write("sessions.txt", "1 parent 1 0\r\n2 child 1 0\r\n");
    RecordingHost host(State(), stop_, false);
    Asked asked;
    SessionQuestions questions([&](const std::string& account) { return asked.Yes(account); }, asked);
    host.AskWith(&questions);
    GuardNotice notice;
    notice.kind = kind;
    host.NotifyAccount("child", notice, "t");
    // A warning stays two minutes; the others one, until the log-off.
    const std::string seconds = std::string(kind).empty() ? "120" : "60";
    const std::string told =
        "session=2 seconds=" + seconds + " title=" + kTitle + " text=t" + (asks ? kQuestion : "") + "\n";
    EXPECT_TRUE(Within(120, [&] { return !Read("session-messages.txt").empty(); }));
    EXPECT_EQ(Read("session-messages.txt"), told);
    // Closed before the next case clears the files.
    Write("session-answers.txt", "2 no\r\n");
    EXPECT_TRUE(Within(120, [&] { return questions.Idle(); }));
  }
}

// What wakes the guard so that it counts from the change: the service's
// event, or the table changing under a wait.
TEST_F(AccountSessionsTest, AChangeOfTheSessionsEndsAWait) {
  const HANDLE changed = ::CreateEventW(nullptr, FALSE, TRUE, nullptr);
  RecordingHost host(State(), stop_, false, nullptr, changed);
  host.MakeStateFolder();
  ULONGLONG start = ::GetTickCount64();
  EXPECT_FALSE(host.WaitForStop(20000));  // the service's event, set
  EXPECT_LT(::GetTickCount64() - start, 1000u);
  // The control: with nothing changed a wait lasts its time, so the wake
  // below is the table's doing.
  start = ::GetTickCount64();
  EXPECT_FALSE(host.WaitForStop(1500));
  EXPECT_GE(::GetTickCount64() - start, 1400u);
  start = ::GetTickCount64();
  const HANDLE writer = ::CreateThread(nullptr, 0, &WriteTableLater, nullptr, 0, nullptr);
  EXPECT_FALSE(host.WaitForStop(20000));
  const ULONGLONG woke = ::GetTickCount64() - start;
  EXPECT_GE(woke, kWriteAfterMilliseconds - 20);  // not before the write
  EXPECT_LT(woke, kWriteAfterMilliseconds + 3000);
  ::WaitForSingleObject(writer, INFINITE);
  ::CloseHandle(writer);
  // The write's own steps may each end a wait once more before the stop.
  ::SetEvent(stop_);
  int waits = 1;
  while (!host.WaitForStop(20000) && waits < 4) ++waits;
  EXPECT_LT(waits, 4);
  ::CloseHandle(changed);
}

// An account's grant wakes the guard as the computer's does, so that it
// counts within two seconds.
TEST_F(AccountSessionsTest, AnAccountsGrantEndsAWait) {
  std::string state = State();
  RecordingHost host(state, stop_, false);
  host.MakeStateFolder();
  EXPECT_FALSE(host.WaitForStop(1));  // the grants seen so far
  EXPECT_FALSE(host.WaitForStop(1));  // and the second look that follows them
  // The control: with nothing written a wait lasts its time, so the wake
  // below is the grant's doing.
  ULONGLONG start = ::GetTickCount64();
  EXPECT_FALSE(host.WaitForStop(1500));
  EXPECT_GE(::GetTickCount64() - start, 1400u);
  start = ::GetTickCount64();
  const HANDLE writer = ::CreateThread(nullptr, 0, &WriteGrantLater, &state, 0, nullptr);
  EXPECT_FALSE(host.WaitForStop(20000));
  const ULONGLONG woke = ::GetTickCount64() - start;
  EXPECT_GE(woke, kWriteAfterMilliseconds - 20);  // not before the write
  EXPECT_LT(woke, kWriteAfterMilliseconds + 2000);
  ::WaitForSingleObject(writer, INFINITE);
  ::CloseHandle(writer);
}

// The engine over this host, its status and notice standing on a pipe that
// nobody reads.
// NOTE: under Wine the publisher's delete and make of the pipe's name
// succeed, as opens of it, and its write then waits for a reader forever,
// as one held up by an opportunistic lock that is never acknowledged would.
class StalledGuard {
 public:
  StalledGuard(const std::string& state, const std::string& pipe, HANDLE stop, LastPublished& last_published)
      : host_(state, stop, false, &last_published) {
    GuardPaths paths;
    paths.conf = state + "\\..\\conf.dat";
    paths.record = state + "\\record.txt";
    paths.grant = state + "\\grant.txt";
    paths.history = state + "\\history.txt";
    paths.status = pipe;
    paths.notice = pipe;
    guard_ = std::make_unique<Guard>(system_, host_, paths);
  }
  // Start and one step, on a thread of their own; true when they ended
  // within milliseconds.
  bool StartAndStepWithin(DWORD milliseconds) {
    const HANDLE thread = ::CreateThread(nullptr, 0, &StalledGuard::Run, this, 0, nullptr);
    if (!thread) return false;
    const bool ended = ::WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    ::CloseHandle(thread);
    return ended;
  }
  const std::string& lines() const { return host_.lines; }

 private:
  static DWORD WINAPI Run(void* context) {
    auto& self = *static_cast<StalledGuard*>(context);
    self.guard_->Start();
    self.guard_->Tick();
    return 0;
  }

  NativeSystem system_;
  RecordingHost host_;
  std::unique_ptr<Guard> guard_;
};

TEST_F(RequestTest, AStatusThatNeverAnswersHoldsUpNeitherTheRequestNorTheStatusInMemory) {
  WriteBytes("conf.dat", "LIMIT1\r\n");
  const std::wstring pipe_name = L"\\\\.\\pipe\\daylimit-status-test-" + std::to_wstring(::GetCurrentProcessId());
  std::vector<HANDLE> instances;
  for (int i = 0; i < 8; ++i) {
    instances.push_back(::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                           PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr));
    ASSERT_NE(instances.back(), INVALID_HANDLE_VALUE);
  }
  const std::string pipe(pipe_name.begin(), pipe_name.end());
  LastPublished last_published;
  {
    StalledGuard guard(State(), pipe, stop_, last_published);
    // Unbounded without the publisher's thread: the write never ends.
    ASSERT_TRUE(guard.StartAndStepWithin(60'000)) << guard.lines();
    EXPECT_EQ(Requests(), "grace=60 forced=0 warning=" + std::string(kShutdownWarning) + AskForMoreLine(true) + "\n");
    EXPECT_NE(guard.lines().find("failure: " + pipe + ": no answer within 1 s"), std::string::npos) << guard.lines();
    const std::optional<GuardStatus> status = ParseGuardStatus(last_published.Of(pipe));
    ASSERT_TRUE(status) << last_published.Of(pipe);
    EXPECT_TRUE(status->ending);
    EXPECT_EQ(status->limit, 1);
  }
  // The stalled write fails once nobody is at the other end; it goes on
  // after its host, into memory of its own.
  for (const HANDLE instance : instances) ::CloseHandle(instance);
  ::Sleep(200);
}


// The verbs with the Windows caller: an account is the rules' however its
// name is spelt, non-ASCII letters too, as Windows compares user names.
class VerbAccountNamesTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::filesystem::create_directory("etc");
    std::filesystem::create_directory("state");
    WriteBytes("etc/conf.dat", "LIMIT7200\r\n");
    WriteBytes("etc/rules.txt", "[account \u00e4nna]\nlimit all 1h\n");
    GuardStatus status{{2024, 3, 5, 2}, 40 * 60, 3600, 0, 20 * 60, false, true, kNow, 40 * 60, kEndLimit, "", ""};
    status.account = "\u00e4nna";
    GuardPaths paths;
    paths.status = "state/status";
    WriteBytes(AccountPaths(paths, "\u00e4nna").status, FormatGuardStatus(status));
  }

  int Run(std::vector<const char*> arguments, const VerbCaller& caller) {
    arguments.insert(arguments.begin(), "daylimit-guard");
    for (const char* option : {"--state-dir", "state", "--conf", "etc/conf.dat"}) arguments.push_back(option);
    const GuardOptions options = ParseGuardOptions(static_cast<int>(arguments.size()), arguments.data(), {});
    VerbContext context{system_, GuardPathsOf(options, {"status", "notice"}), now_, false, {}, {}, caller, {}};
    const int code = RunGuardVerb(options, context);
    out_ = context.out;
    err_ = context.err;
    return code;
  }

  static constexpr std::int64_t kNow = 1709640000;  // on 2024-03-05
  NativeSystem system_;
  GuardTime now_{{2024, 3, 5, 2}, 12 * 3600, kNow};
  std::string out_;
  std::string err_;
};

TEST_F(VerbAccountNamesTest, AnAccountIsTheRulesInAnyCase) {
  // By SID where the system knows the name; no account here has these, so by their capitals.
  ASSERT_EQ(CurrentVerbCaller().account_key, &AccountKeyWin32);
  VerbCaller parent;
  parent.account_key = &AccountNameKey;
  struct Case {
    const char* name;
    const char* account;  // --account
    bool parent;          // else the caller is that account
  };
  static constexpr Case kCases[] = {
      {"as the rules spell it", "\u00e4nna", true},
      {"in capitals, the umlaut's too", "\u00c4NNA", true},
      {"a child logged on in capitals", "\u00c4NNA", false},
  };
  for (const auto& [name, account, as_parent] : kCases) {
    SCOPED_TRACE(name);
    VerbCaller caller = parent;
    if (!as_parent) caller = {account, false, &AccountNameKey};
    const int code = as_parent ? Run({"status", "--account", account}, caller) : Run({"status"}, caller);
    EXPECT_EQ(code, 0) << err_;
    EXPECT_NE(out_.find("today 40 min of 1 h, 20 min left\n"), std::string::npos) << out_;
  }
  // The control: compared as Linux compares names, the capitals are another
  // account, one the rules do not limit.
  VerbCaller as_it_is;
  EXPECT_EQ(Run({"status", "--account", "\u00c4NNA"}, as_it_is), kVerbUsage) << out_;
  EXPECT_NE(err_.find("unknown account"), std::string::npos) << err_;
}

}  // namespace
}  // namespace daylimit::win32
