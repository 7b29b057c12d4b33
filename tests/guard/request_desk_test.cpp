// The guard's desk of requests for more time over its real files in a
// sandbox: requests.txt, the rules in force that say whose limit a request
// counts for, and the grant files a yes writes with grant's caps.
#include "guard/channel/request_desk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "guard/files/grant.h"
#include "guard/files/requests_file.h"
#include "guard/time/calendar.h"
#include "platform/native_system.h"
#include "support/sandbox.h"

namespace daylimit {
namespace {

constexpr std::int64_t kNow = 1709640000;  // UTC seconds, on 2024-03-05 for the guard, at 12:00

constexpr const char* kRules =
    "limit all 2h\n"
    "[account anna]\n"
    "limit all 1h\n";

class RequestDeskTest : public testing::SandboxTest {
 protected:
  void SetUp() override {
    SandboxTest::SetUp();
    std::filesystem::create_directory("etc");
    std::filesystem::create_directory("state");
    WriteBytes("etc/conf.dat", "LIMIT7200\r\n");
    WriteBytes("etc/rules.txt", kRules);
    WriteBytes("state/rules-in-force.txt", kRules);
    desk_ = std::make_unique<RequestDesk>(system_, GuardPathsIn("etc/conf.dat", "state", "state", {"status", "notice"}),
                                          VerbCaller{}, [this] { return now_; });
  }

  std::vector<TimeRequest> InTheFile() { return ReadRequestsFile(system_, "state/requests.txt"); }

  static std::optional<Grant> GrantIn(const char* path) {
    if (!Exists(path)) return std::nullopt;
    return ParseGrant(ReadBytes(path));
  }

  // The guard's moment a number of days and seconds after kNow's noon.
  void MoveTo(std::int64_t days, std::int32_t seconds_into_day) {
    now_.date = DateOfDayNumber(DayNumber(ParseIsoDate("2024-03-05").value()) + days);
    now_.seconds_into_day = seconds_into_day;
    now_.utc_seconds = kNow + days * 86400 + seconds_into_day - 12 * 3600;
  }

  GuardTime now_{ParseIsoDate("2024-03-05").value(), 12 * 3600, kNow, 0, {}};
  NativeSystem system_;
  std::unique_ptr<RequestDesk> desk_;
};

TEST_F(RequestDeskTest, ARequestCountsForTheAskersLimitIfTheRulesLimitHimElseTheComputers) {
  static constexpr struct {
    const char* asker;
    const char* amount;
    const char* words;
    const char* limit;
    std::int32_t seconds;
    const char* said;
  } kCases[] = {
      {"anna", "", "homework\n", "anna", 900, "asked for 15 min: waiting for the parent's answer"},
      {"ben", "30m", "", "", 1800, "asked for 30 min: waiting for the parent's answer"},
      {"carl", "1h30m", "", "", 5400, "asked for 1 h 30 min: waiting for the parent's answer"},
  };
  std::size_t count = 0;
  for (const auto& [asker, amount, words, limit, seconds, said] : kCases) {
    SCOPED_TRACE(asker);
    const CallAnswer answer = desk_->Ask(asker, amount, words, false);
    EXPECT_TRUE(answer.done);
    EXPECT_EQ(answer.words, said);
    const std::vector<TimeRequest> requests = InTheFile();
    ASSERT_EQ(requests.size(), ++count);
    EXPECT_EQ(requests.back().asker, asker);
    EXPECT_EQ(requests.back().limit, limit);
    EXPECT_EQ(requests.back().seconds, seconds);
    EXPECT_EQ(requests.back().asked_at, kNow);
    EXPECT_EQ(requests.back().state, RequestState::kOpen);
    EXPECT_EQ(requests.back().words, std::string(words) == "homework\n" ? "homework" : words);
  }
  EXPECT_EQ(desk_->Ask("ben", "", "", true).words, "你的上一个请求还在等家长回答");
}

TEST_F(RequestDeskTest, ARefusalSaysWhyAndKeepsNothing) {
  static constexpr struct {
    const char* asker;
    const char* amount;
    const char* said;
  } kCases[] = {
      {"anna", "3h", "ask for at most 2 h at a time"},
      {"anna", "-15m", "ask for some time, such as 15m"},
      {"anna", "lots", "bad amount 'lots': give minutes (90), hours (1h) or both (1h30m)"},
      {"", "15m", "who asks is not known"},
  };
  for (const auto& [asker, amount, said] : kCases) {
    SCOPED_TRACE(amount);
    const CallAnswer answer = desk_->Ask(asker, amount, "", false);
    EXPECT_FALSE(answer.done);
    EXPECT_EQ(answer.words, said);
    EXPECT_FALSE(Exists("state/requests.txt"));
  }
}

TEST_F(RequestDeskTest, AYesIsAGrantOnTheRequestsLimitAndIsToldOnce) {
  ASSERT_TRUE(desk_->Ask("anna", "20m", "", false).done);
  ASSERT_TRUE(desk_->Ask("ben", "", "", false).done);
  MoveTo(0, 13 * 3600);

  CallAnswer answer = desk_->Answer(1, true, "", false);
  EXPECT_TRUE(answer.done);
  EXPECT_EQ(answer.words, "request 1: account anna: extra time today: +20 min, 20 min in all, until midnight");
  ASSERT_TRUE(GrantIn("state/grant-anna.txt"));
  EXPECT_EQ(GrantIn("state/grant-anna.txt")->seconds, 1200);
  EXPECT_FALSE(GrantIn("state/grant.txt"));

  // Another amount than the one asked: the computer's limit, for ben.
  answer = desk_->Answer(2, true, "45m", false);
  EXPECT_TRUE(answer.done);
  EXPECT_EQ(answer.words, "request 2: extra time today: +45 min, 45 min in all, until midnight");
  EXPECT_EQ(GrantIn("state/grant.txt")->seconds, 2700);

  const std::vector<TimeRequest> requests = InTheFile();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].state, RequestState::kYes);
  EXPECT_EQ(requests[0].granted, 1200);
  EXPECT_EQ(requests[0].answered_at, kNow + 3600);
  EXPECT_EQ(requests[1].granted, 2700);

  const std::vector<TimeRequest> told = desk_->TakeAnswersToTell();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].asker, "anna");
  EXPECT_EQ(told[0].granted, 1200);
  EXPECT_EQ(told[1].asker, "ben");
  EXPECT_TRUE(desk_->TakeAnswersToTell().empty());

  answer = desk_->Answer(1, false, "", false);
  EXPECT_FALSE(answer.done);
  EXPECT_EQ(answer.words, "request 1: already answered");
  EXPECT_EQ(desk_->Answer(1, true, "", true).words, "请求 1：已经回答过了");
  EXPECT_EQ(GrantIn("state/grant-anna.txt")->seconds, 1200);
  EXPECT_TRUE(desk_->TakeAnswersToTell().empty());
}

TEST_F(RequestDeskTest, ANoGivesNothingAndARefusedYesLeavesTheRequestOpen) {
  ASSERT_TRUE(desk_->Ask("anna", "", "", false).done);
  static constexpr struct {
    const char* amount;
    const char* said;
  } kRefused[] = {
      {"-30m", "request 1: a yes gives time, such as 30m"},
      {"lots", "request 1: bad amount 'lots': give minutes (90), hours (1h) or both (1h30m)"},
  };
  for (const auto& [amount, said] : kRefused) {
    SCOPED_TRACE(amount);
    const CallAnswer answer = desk_->Answer(1, true, amount, false);
    EXPECT_FALSE(answer.done);
    EXPECT_EQ(answer.words, said);
  }
  // Past grant's cap for today: grant's own refusal.
  WriteBytes("state/grant-anna.txt", FormatGrant({now_.date, 24 * 3600 - 600, std::nullopt}));
  CallAnswer answer = desk_->Answer(1, true, "", false);
  EXPECT_FALSE(answer.done);
  EXPECT_NE(answer.words.find("more than 24 hours"), std::string::npos) << answer.words;
  EXPECT_EQ(InTheFile()[0].state, RequestState::kOpen);
  EXPECT_TRUE(desk_->TakeAnswersToTell().empty());

  std::filesystem::remove("state/grant-anna.txt");
  answer = desk_->Answer(1, false, "", false);
  EXPECT_TRUE(answer.done);
  EXPECT_EQ(answer.words, "request 1: answered no");
  EXPECT_FALSE(Exists("state/grant-anna.txt"));
  EXPECT_EQ(InTheFile()[0].state, RequestState::kNo);
  EXPECT_EQ(desk_->TakeAnswersToTell().size(), 1u);
  EXPECT_EQ(desk_->Answer(9, false, "", false).words, "request 9: there is no such request");
}

TEST_F(RequestDeskTest, TheFourthOfTheDayIsRefusedAndTomorrowCountsAfresh) {
  for (int asked = 1; asked <= 3; ++asked) {
    SCOPED_TRACE(asked);
    ASSERT_TRUE(desk_->Ask("anna", "", "", false).done);
    ASSERT_TRUE(desk_->Answer(asked, false, "", false).done);
  }
  CallAnswer answer = desk_->Ask("anna", "", "", false);
  EXPECT_FALSE(answer.done);
  EXPECT_EQ(answer.words, "you have asked three times today");
  EXPECT_EQ(desk_->Ask("anna", "", "", true).words, "你今天已经问过三次了");
  EXPECT_EQ(InTheFile().size(), 3u);
  MoveTo(1, 8 * 3600);
  EXPECT_TRUE(desk_->Ask("anna", "", "", false).done);
}

TEST_F(RequestDeskTest, MidnightClosesAnOpenRequestWhichCannotBeAnsweredThen) {
  ASSERT_TRUE(desk_->Ask("anna", "", "", false).done);
  // Into the end's grace the same day: still open, still answerable.
  MoveTo(0, 23 * 3600 + 59 * 60);
  EXPECT_EQ(desk_->Requests()[0].state, RequestState::kOpen);
  MoveTo(1, 30);
  EXPECT_EQ(desk_->Requests()[0].state, RequestState::kClosed);
  const CallAnswer answer = desk_->Answer(1, true, "", false);
  EXPECT_FALSE(answer.done);
  EXPECT_EQ(answer.words, "request 1: closed at midnight without an answer");
  EXPECT_FALSE(Exists("state/grant-anna.txt"));
  // The file says so too, and the new day's request is his next.
  EXPECT_EQ(InTheFile()[0].state, RequestState::kClosed);
  EXPECT_TRUE(desk_->Ask("anna", "", "", false).done);
  EXPECT_EQ(InTheFile().back().id, 2);
}

TEST_F(RequestDeskTest, TheLastDaysAreShownNewestFirstAndAYearIsKept) {
  std::vector<TimeRequest> old(3);
  for (std::size_t i = 0; i < old.size(); ++i) {
    old[i].id = static_cast<std::int32_t>(i + 1);
    old[i].asker = "anna";
    old[i].seconds = 900;
    old[i].state = RequestState::kNo;
  }
  old[0].day = ParseIsoDate("2023-03-01").value();  // over a year before: dropped at the next write
  old[1].day = ParseIsoDate("2024-02-01").value();  // kept, not among the last 14 days
  old[2].day = ParseIsoDate("2024-03-04").value();
  WriteBytes("state/requests.txt", FormatRequests(old));
  ASSERT_TRUE(desk_->Ask("anna", "", "", false).done);

  const std::vector<TimeRequest> shown = desk_->Requests();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].id, 4);
  EXPECT_EQ(shown[1].id, 3);
  EXPECT_EQ(desk_->Requests(kRequestKeptDays).size(), 3u);
  EXPECT_EQ(InTheFile().size(), 3u);
  EXPECT_EQ(InTheFile()[0].id, 2);
}

}  // namespace
}  // namespace daylimit
