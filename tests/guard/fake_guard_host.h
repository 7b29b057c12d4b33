// The guard's test fixture: real files in a sandbox, a fake clock, date and
// boot, and a host that records power-off requests, cancels and notices.
// The parent's conf.dat is in etc/, the guard's files in state/.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guard/engine/guard.h"
#include "guard/files/sealed_file.h"
#include "guard/files/guard_record.h"
#include "guard/time/calendar.h"
#include "support/fake_system.h"
#include "support/sandbox.h"
#include "usage/errors.h"
#include "usage/usage_state.h"

namespace daylimit {

constexpr std::uint32_t kSecond = 1000;
constexpr std::uint32_t kMinute = 60 * kSecond;
// The end's warned request: the shutdown warning, and how to ask for more.
constexpr const char* kWarning = "今天的时间已经用完！请保存文件，一分钟后关机。要更多时间：daylimit-guard ask";

struct Requested {
  std::uint32_t at;  // uptime, milliseconds
  std::uint32_t grace;
  bool forced;
  std::string warning;
};

struct Notified {
  std::uint32_t at;  // uptime, milliseconds
  std::int32_t minutes;
  bool last;
  std::string text;
  std::string account;  // empty: every session
  std::string kind;
};

struct Ended {
  std::uint32_t at;  // uptime, milliseconds
  std::string account;
};

class FakeGuardHost : public GuardHost {
 public:
  explicit FakeGuardHost(testing::FakeSystem& clock) : clock_(clock) {}

  void Info(const std::string& line) override { lines.push_back("info " + line); }
  void Failure(const std::string& line) override { lines.push_back("failure " + line); }
  void MakeStateFolder() override {
    if (folder_refused) throw IoError(IoError::kAccessDenied);
    std::filesystem::create_directory("state");
  }
  // The loop's clock: each wait moves the fake uptime on by what was asked;
  // stops at stop_at.
  bool WaitForStop(std::uint32_t milliseconds) override {
    if (!run_clock) return true;
    waits.push_back(milliseconds);
    clock_.uptime_milliseconds += milliseconds;
    return clock_.uptime_milliseconds >= stop_at;
  }
  GuardTime LocalTime() override {
    if (throwing_calls.count(++local_time_calls)) throw std::bad_alloc();
    // The wall clock and the clock since the boot move with the fake
    // uptime and any time asleep; a step moves the wall clock alone.
    const std::int64_t elapsed = std::int64_t{clock_.uptime_milliseconds} + asleep_milliseconds;
    // A clock that moves: seconds_into_day is the time of day at an uptime
    // of 0, and its midnight brings the next date.
    const std::int64_t clock = clock_moves ? seconds_into_day + elapsed / 1000 : seconds_into_day;
    const CalendarDate date = clock < 86400 ? clock_.date : DateOfDayNumber(DayNumber(clock_.date) + clock / 86400);
    return {date, static_cast<std::int32_t>(clock % 86400), utc_seconds + elapsed / 1000, elapsed, day_switch};
  }
  std::string BootId() override { return boot; }
  void RequestPowerOff(const PowerOffRequest& request) override {
    requests.push_back({clock_.uptime_milliseconds, request.grace_seconds, request.forced, request.warning});
    if (!refusal.empty()) {
      if (refusal_held) throw PowerOffHeld(refusal);
      throw Error(refusal);
    }
  }
  void CancelPowerOff() override { cancels.push_back(clock_.uptime_milliseconds); }
  void Publish(const std::string& name, const std::string& bytes) override {
    if (folder_refused) throw IoError(IoError::kAccessDenied);
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    NativeSystem().WriteInPlace(name, bytes);
  }
  void Notify(const GuardNotice& notice, const std::string& text) override {
    notices.push_back({clock_.uptime_milliseconds, notice.minutes, notice.last, text, "", notice.kind});
  }
  std::vector<UserSession> Sessions() override {
    if (!sessions_refusal.empty()) throw Error(sessions_refusal);
    return sessions;
  }
  // A session ends with its account's end unless the test keeps it.
  void EndSessions(const std::string& account) override {
    ended.push_back({clock_.uptime_milliseconds, account});
    if (sessions_outlive_end) return;
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                  [&](const UserSession& session) { return session.account == account; }),
                   sessions.end());
  }
  // The computer's accounts, when the test names them; else every name is one.
  std::optional<std::string> FindAccount(const std::string& name) override {
    if (!accounts) return name;
    if (!accounts_refusal.empty()) throw Error(accounts_refusal);
    const bool found = std::find(accounts->begin(), accounts->end(), name) != accounts->end();
    return found ? std::optional<std::string>("uid-of-" + name) : std::nullopt;
  }
  std::vector<std::string> AccountNames() override { return accounts.value_or(std::vector<std::string>{}); }
  void NotifyAccount(const std::string& account, const GuardNotice& notice, const std::string& text) override {
    notices.push_back({clock_.uptime_milliseconds, notice.minutes, notice.last, text, account, notice.kind});
  }
  std::optional<std::string> ReadWholeWithin(const std::string& name, std::uint32_t) override {
    if (rules_stalled) return std::nullopt;
    NativeSystem native;
    return ReadSmallFile(native, name);
  }
  std::optional<std::string> ReadFirstLineWithin(const std::string& name, std::uint32_t) override {
    if (conf_stalled) return std::nullopt;
    NativeSystem native;
    return ReadFirstLine(native, name);
  }

  std::vector<std::string> Failures() const {
    std::vector<std::string> failures;
    for (const auto& line : lines)
      if (line.rfind("failure ", 0) == 0) failures.push_back(line.substr(8));
    return failures;
  }
  std::vector<std::uint32_t> RequestTimes(bool forced) const {
    std::vector<std::uint32_t> times;
    for (const auto& request : requests)
      if (request.forced == forced) times.push_back(request.at);
    return times;
  }

  std::vector<std::string> lines;
  bool folder_refused = false;
  std::int32_t seconds_into_day = 12 * 3600;
  std::string boot = "boot-1";
  std::string refusal;  // the system's text for a refused request
  bool refusal_held = false;  // refused as held back by another shutdown
  bool conf_stalled = false;
  bool rules_stalled = false;
  std::set<int> throwing_calls;  // calls of LocalTime that throw, from 1
  int local_time_calls = 0;
  std::vector<Requested> requests;
  std::vector<std::uint32_t> cancels;
  std::vector<Notified> notices;
  std::vector<UserSession> sessions;
  std::string sessions_refusal;  // the system's text for a list it refused
  bool sessions_outlive_end = false;
  std::optional<std::vector<std::string>> accounts;  // the computer's, by name
  std::string accounts_refusal;  // the system's text for a look-up it refused
  std::vector<Ended> ended;
  std::int64_t utc_seconds = 1709640000;  // at an uptime of 0
  std::int64_t asleep_milliseconds = 0;
  bool clock_moves = false;
  DaySwitch day_switch;
  bool run_clock = false;
  std::uint32_t stop_at = 0;
  std::vector<std::uint32_t> waits;

 private:
  testing::FakeSystem& clock_;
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
    guard_ = std::make_unique<Guard>(fake_, host_, "etc/conf.dat", "state/record.txt");
    guard_->Start();
    return *guard_;
  }
  // Moves the clock on and ticks, as the loop does when a step is due.
  void TickAt(std::uint32_t uptime) {
    fake_.uptime_milliseconds = uptime;
    guard_->Tick();
  }
  // Ticks every second from the last tick's uptime up to uptime.
  void TickEverySecondUntil(std::uint32_t uptime) {
    for (std::uint32_t t = fake_.uptime_milliseconds + kSecond; t <= uptime; t += kSecond) TickAt(t);
  }
  std::size_t Requests() const { return host_.requests.size(); }
  // The record's first line, as a parent reads it.
  static std::string RecordLine() {
    const std::string bytes = ReadBytes("state/record.txt");
    return bytes.substr(0, bytes.find("\r\n"));
  }
  static GuardRecord SavedRecord(const char* name = "state/record.txt") {
    const auto record = ParseGuardRecord(ReadBytes(name));
    EXPECT_TRUE(record.has_value()) << name;
    return record.value_or(GuardRecord{});
  }

  testing::FakeSystem fake_;  // today is 2024/3/5 in the pattern yyyy/M/d
  FakeGuardHost host_{fake_};
  std::unique_ptr<Guard> guard_;
};

}  // namespace daylimit
