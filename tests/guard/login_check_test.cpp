// The log-in check refuses only on a status that plainly says the account's
// time is spent now; every doubt lets the log-in through.
#include "guard/accounts/login_check.h"

#include <gtest/gtest.h>

#include "guard/files/guard_status.h"
#include "guard/files/sealed_file.h"

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1709640000;
const CalendarDate kToday{2024, 3, 5, 2};  // the guard's, as its status says

GuardStatus Spent() {
  GuardStatus status;
  status.date = kToday;
  status.total = 3600;
  status.limit = 3600;
  status.left = 0;
  status.ending = true;
  status.running = true;
  status.updated = kNow - 20;
  status.end = kEndLimit;
  status.account = "anna";
  status.midnight = kNow + 3 * 3600;
  return status;
}

TEST(LoginCheckTest, RefusesOnlyAFreshRunningStatusOfTodayWithNoTimeLeft) {
  struct Case {
    const char* name;
    void (*change)(GuardStatus&);
    const char* refused;  // the message; nullptr: let through
  };
  static const Case kCases[] = {
      {"spent", [](GuardStatus&) {}, "今天的时间已经用完，不能登录。明天再登录吧。"},
      {"past it: left below zero", [](GuardStatus& s) { s.left = -40; }, "今天的时间已经用完，不能登录。明天再登录吧。"},
      {"outside the hours, again at 18:00",
       [](GuardStatus& s) {
         s.end = kEndOutside;
         s.again = "18:00";
       },
       "现在不是允许用电脑的时间，不能登录。18:00 以后可以再登录。"},
      {"the week spent", [](GuardStatus& s) { s.end = kEndWeek; }, "本周的时间已经用完，不能登录。下周一再登录吧。"},
      {"written just now", [](GuardStatus& s) { s.updated = kNow; }, "今天的时间已经用完，不能登录。明天再登录吧。"},
      {"at the edge of fresh", [](GuardStatus& s) { s.updated = kNow - kStatusFreshSeconds; },
       "今天的时间已经用完，不能登录。明天再登录吧。"},
      {"a second left", [](GuardStatus& s) { s.left = 1; }, nullptr},
      {"no limit", [](GuardStatus& s) { s.left.reset(); }, nullptr},
      {"a guard that stopped", [](GuardStatus& s) { s.running = false; }, nullptr},
      {"stale: the guard no longer writes", [](GuardStatus& s) { s.updated = kNow - kStatusFreshSeconds - 1; },
       nullptr},
      {"from the future: a clock set back", [](GuardStatus& s) { s.updated = kNow + 60; }, nullptr},
      {"the guard's midnight came since: yesterday's", [](GuardStatus& s) { s.midnight = kNow; }, nullptr},
      {"a second before the guard's midnight", [](GuardStatus& s) { s.midnight = kNow + 1; },
       "今天的时间已经用完，不能登录。明天再登录吧。"},
      {"no word of when the guard's day ends", [](GuardStatus& s) { s.midnight.reset(); }, nullptr},
      {"another account's", [](GuardStatus& s) { s.account = "ben"; }, nullptr},
      {"the computer's", [](GuardStatus& s) { s.account.clear(); }, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GuardStatus status = Spent();
    c.change(status);
    const LoginVerdict verdict = CheckLogin(FormatGuardStatus(status), "anna", kNow);
    EXPECT_EQ(verdict.refused, c.refused != nullptr);
    EXPECT_EQ(verdict.message, c.refused ? c.refused : "");
  }
}

TEST(LoginCheckTest, LetsThroughWhatItCannotRead) {
  const std::string whole = FormatGuardStatus(Spent());
  ASSERT_TRUE(CheckLogin(whole, "anna", kNow).refused);
  // Each case below but the first two says, read as plain lines, what is
  // refused: only the seal lets it through. A total a second more, sealed
  // anew, is refused still, so the changed byte alone changes nothing else.
  GuardStatus a_second_more = Spent();
  a_second_more.total += 1;
  ASSERT_TRUE(CheckLogin(FormatGuardStatus(a_second_more), "anna", kNow).refused);
  const std::string lines = UnsealedLines(whole).value();
  ASSERT_NE(lines.find("account=anna\r\n"), std::string::npos);
  const struct {
    const char* name;
    std::optional<std::string> bytes;
  } kCases[] = {
      {"no file", std::nullopt},
      {"empty", std::string()},
      {"torn: cut before its check line", whole.substr(0, whole.find("check"))},
      {"a byte changed", std::string(whole).replace(whole.find("total=3600"), 10, "total=3601")},
      {"not the guard's: its lines with no seal", lines},
      {"not the guard's: another file's seal", lines + GuardCheckLine(UnsealedLines(FormatGuardStatus(a_second_more)).value()) + "\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(CheckLogin(c.bytes, "anna", kNow).refused);
  }
}

}  // namespace
}  // namespace daylimit
