// One keeper for the computer's day and an account's: the same warnings,
// the same end as steps of its owner's actions, called off when time is
// left again. Real files in a sandbox, a fake clock, an owner's end that
// records what it is asked.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "guard/engine/day_keeper.h"
#include "guard/fake_guard_host.h"
#include "guard/files/account_paths.h"
#include "guard/files/guard_paths.h"
#include "guard/files/rules_file.h"

namespace daylimit {
namespace {

// Records what the keeper asks of its owner's end; begins the end at its
// first step, as both real ends do, and tells what the record held then.
class RecordingEnd : public EndActions {
 public:
  explicit RecordingEnd(std::string record) : record_(std::move(record)) {}

  void Tell(const GuardNotice& notice, const std::string&) override {
    calls.push_back("told " + std::to_string(notice.minutes) + " min");
  }
  void Step(DayKeeper& keeper, const KeeperStep&, const DayAnswer&) override {
    if (keeper.ending()) {
      calls.push_back("step");
      return;
    }
    keeper.BeginEnd();
    std::ifstream in(record_, std::ios::binary);
    const std::optional<GuardRecord> saved =
        ParseGuardRecord(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    calls.push_back("first, saved " + (saved ? saved->line.substr(saved->line.find('*') + 1) : "nothing"));
  }
  void CallOff() override { calls.push_back("called off"); }
  void Stopped() override { calls.push_back("stopped"); }
  std::optional<std::uint32_t> MillisecondsToNext(std::uint32_t now, std::uint32_t began) const override {
    return 30 * kSecond - (now - began) % (30 * kSecond);
  }

  std::vector<std::string> calls;

 private:
  const std::string record_;
};

class DayKeeperTest : public GuardTest {};

TEST_F(DayKeeperTest, TheComputersDayAndAnAccountsWarnAndEndAlikeThroughTheirOwnersEnd) {
  struct Row {
    const char* account;
    DayCount count;
  };
  static constexpr std::array<Row, 2> kRows = {{{"", DayCount::kUptime}, {"child", DayCount::kSessions}}};
  const RulesFile one_hour = ParseRulesFile("limit all 1h\n").rules.value();
  const RulesFile two_hours = ParseRulesFile("limit all 2h\n").rules.value();
  for (const auto& [account, count] : kRows) {
    SCOPED_TRACE(std::string("account '") + account + "'");
    std::filesystem::remove_all("state");
    std::filesystem::create_directory("state");
    const GuardPaths computer = GuardPathsIn("etc/conf.dat", "state", "", {"status", "notice"});
    const GuardPaths paths = *account ? AccountPaths(computer, account) : computer;
    RecordingEnd end(paths.record);
    DayKeeper keeper(fake_, host_, account, paths, count, end, CalendarDate{});
    keeper.Rule(one_hour.computer, std::nullopt);

    // Each step is given the use since the last; the clock moves with it.
    std::uint32_t now = 0;
    const auto step = [&](std::int64_t used) {
      now += static_cast<std::uint32_t>(used);
      fake_.uptime_milliseconds = now;
      KeeperStep at;
      at.time = host_.LocalTime();
      at.now = now;
      at.used = used;
      at.in_use = true;
      return at;
    };
    keeper.Start(step(0), "boot");
    struct Move {
      std::int64_t used;
      std::vector<std::string> calls;  // what the owner's end is asked at it, in order
    };
    const std::array<Move, 4> moves = {{
        {45 * kMinute, {"told 15 min"}},
        {14 * kMinute, {"told 1 min"}},  // two points crossed: only the nearest is told
        {kMinute, {"first, saved 3600"}},
        {10 * kSecond, {"step"}},
    }};
    for (const auto& [used, calls] : moves) {
      SCOPED_TRACE(used);
      end.calls.clear();
      keeper.Step(step(used));
      EXPECT_EQ(end.calls, calls);
    }
    EXPECT_TRUE(keeper.ending());
    EXPECT_EQ(keeper.MillisecondsToNext(step(0)), 20 * kSecond);

    end.calls.clear();
    keeper.Rule(two_hours.computer, std::nullopt);
    keeper.Step(step(kSecond));
    EXPECT_EQ(end.calls, std::vector<std::string>{"called off"});
    EXPECT_FALSE(keeper.ending());

    end.calls.clear();
    keeper.Stop(step(0));
    EXPECT_EQ(end.calls, std::vector<std::string>{"stopped"});
    EXPECT_EQ(keeper.total(), 3600 + 11);
  }
}

}  // namespace
}  // namespace daylimit
